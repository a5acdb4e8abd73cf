// The ISA family's probe read back: the identification byte, the two board-type bytes of the first page,
// the vendor prefix of the second, and the configuration register.
#include "modules/isa_bus.h"
#include "modules/isa_registers.h"
#include "explain/decoders.h"

namespace {

// What a read of ports that no board decodes gives.
constexpr uint8_t NOTHING_ANSWERS = 0xFF;

Finding Board(const IsaFamilyFinding& finding) { return {PlaceOutcome::OTHER_BOARD, finding}; }

}  // namespace

// Keeps the last good value of each register, then judges by the final call, since the access at
// which a probe stops shows what it was not satisfied with. `hw` must not be empty; its first call
// is not decoded as a register access.
Finding DecodeIsaFamily(const std::vector<const PlatformCall*>& hw, uint32_t base, bool found) {
    IsaFamilyFinding f;
    bool secondPage = false;
    std::optional<uint8_t> boardType[ISA_BOARD_TYPE_BYTES], vendor[std::size(VENDOR_PREFIX)];
    for (size_t i = 1; i < hw.size(); ++i) {
        const PlatformCall& a = *hw[i];
        // Unsigned, so a port below the base wraps to a huge offset: 0x2FF against 0x300 gives
        // 0xFFFFFFFF.
        const uint32_t offset = a.port - base;
        const uint8_t value = static_cast<uint8_t>(a.value);
        // The page must be followed in call order, because the same offsets give board-type bytes
        // on one page and vendor bytes on the other.
        if (a.kind == CallKind::WRITE_PORT && offset == ISA_REG_CONTROL) secondPage = (value & ISA_CONTROL_SECOND_PAGE) != 0;
        if (a.kind != CallKind::READ_PORT || a.result != 0) continue;
        if (offset == ISA_REG_IDENTIFICATION) f.identification = value;
        if (!secondPage && offset >= ISA_REG_PAGED && offset < ISA_REG_PAGED + ISA_BOARD_TYPE_BYTES)
            boardType[offset - ISA_REG_PAGED] = value;
        if (secondPage && offset >= ISA_REG_PAGED && offset < ISA_REG_PAGED + std::size(VENDOR_PREFIX)) vendor[offset - ISA_REG_PAGED] = value;
        if (offset == ISA_REG_CONFIGURATION) f.configuration = value;
    }
    const PlatformCall& last = *hw.back();
    if (last.result != 0) return FailedAccess(last, base);
    if (boardType[0] && boardType[1]) f.boardType = std::array<uint8_t, 2>{*boardType[0], *boardType[1]};
    // The third byte decides whether a prefix is reported at all; an earlier byte without a good
    // read is shown as 0.
    if (vendor[2]) f.vendor = std::array<uint8_t, 3>{vendor[0].value_or(0), vendor[1].value_or(0), *vendor[2]};
    if (found) {
        f.reason = IsaFamilyFinding::FOUND;
        return {PlaceOutcome::FOUND, f};
    }
    const uint32_t offset = last.port - base;
    if (last.kind == CallKind::READ_PORT && offset == ISA_REG_IDENTIFICATION) {
        if (f.identification == NOTHING_ANSWERS) {
            f.reason = IsaFamilyFinding::NOTHING_ANSWERS;
            return {PlaceOutcome::NOTHING_ANSWERS, f};
        }
        if (!f.identification) f.identification = 0;
        f.reason = IsaFamilyFinding::WRONG_IDENTIFICATION;
        return Board(f);
    }
    // Stopping right after the second board-type byte means that the pair named no model the probe
    // would follow further.
    if (last.kind == CallKind::READ_PORT && !secondPage && offset == ISA_REG_PAGED + 1) {
        f.reason = IsaFamilyFinding::NO_MODEL;
        return Board(f);
    }
    // A byte equal to its place in the prefix falls through, so a stop after a correct third byte
    // is judged below as another model.
    if (last.kind == CallKind::READ_PORT && secondPage && offset >= ISA_REG_PAGED && offset < ISA_REG_PAGED + std::size(VENDOR_PREFIX)) {
        const uint32_t i = offset - ISA_REG_PAGED;
        if (vendor[i] && *vendor[i] != VENDOR_PREFIX[i]) {
            f.reason = IsaFamilyFinding::OTHER_VENDOR;
            f.vendorByte = i;
            f.vendorRead = *vendor[i];
            return Board(f);
        }
    }
    if (last.kind == CallKind::READ_PORT && ((secondPage && offset == ISA_REG_PAGED + 2) || offset == ISA_REG_CONFIGURATION)) {
        f.reason = IsaFamilyFinding::OTHER_MODEL;
        return Board(f);
    }
    // A stop at any other access fits none of the known reasons, so only the access itself is
    // reported.
    PortFinding ended;
    ended.reason = PortFinding::PROBE_ENDED;
    ended.access = AccessAt(last, base);
    return {PlaceOutcome::OTHER_BOARD, ended};
}
