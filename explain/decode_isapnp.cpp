// The ISA PnP adapter's probe read back: the signature tries at +8, the serial EEPROM's read of the word
// with the vendor byte, and the interrupt-level register.
#include <algorithm>

#include "modules/isa_bus.h"
#include "modules/isapnp_registers.h"
#include "modules/serial_eeprom.h"
#include "explain/decoders.h"

namespace {

constexpr uint8_t NOTHING_ANSWERS = 0xFF;

}  // namespace

// Splits the calls into signature tries and the rest, then explains by how far the probe came.
// `hw` must hold at least one call, and the first is not decoded.
Finding DecodeIsaPnp(const std::vector<const PlatformCall*>& hw, uint32_t base, bool found) {
    IsaPnpFinding f;
    std::vector<const PlatformCall*> rest;
    std::optional<uint8_t> interrupt;
    for (size_t i = 1; i < hw.size(); ++i) {
        const PlatformCall& a = *hw[i];
        const uint32_t offset = a.port - base;
        // Only reads before the first other access count as signature tries; a later read at the
        // same offset goes with the rest.
        if (rest.empty() && a.kind == CallKind::READ_PORT && offset == PNP_REG_SIGNATURE) {
            f.signature.push_back(static_cast<uint8_t>(a.value));
            continue;
        }
        rest.push_back(&a);
        if (a.kind == CallKind::READ_PORT && offset == PNP_REG_DATA && a.result == 0) interrupt = static_cast<uint8_t>(a.value);
    }
    const PlatformCall& last = *hw.back();
    const uint32_t lastOffset = last.port - base;
    // The EEPROM reader looks at no result: a failure there shows on the wires.
    const bool eepromCall = lastOffset == EE_REG_CONTROL || lastOffset == EE_REG_PACING;
    if (last.result != 0 && !eepromCall) return FailedAccess(last, base);

    const bool touchedEeprom = std::any_of(rest.begin(), rest.end(), [&](const PlatformCall* a) { return a->port == base + EE_REG_CONTROL; });
    if (!touchedEeprom) {
        if (found) {
            f.reason = IsaPnpFinding::FOUND;
            return {PlaceOutcome::FOUND, f};
        }
        // Also true of an empty list, so a probe without a single signature read is told as no
        // answer. Reads of FF, FF give the same, while FF, 12 give a missing signature.
        if (std::all_of(f.signature.begin(), f.signature.end(), [](uint8_t b) { return b == NOTHING_ANSWERS; })) {
            f.reason = IsaPnpFinding::NOTHING_ANSWERS;
            return {PlaceOutcome::NOTHING_ANSWERS, f};
        }
        f.reason = IsaPnpFinding::NO_SIGNATURE;
        return {PlaceOutcome::OTHER_BOARD, f};
    }
    const WireReading wire = DecodeTwoWire(rest, base);
    f.eeprom = wire.read;
    f.signatureReads = f.signature.size();
    for (const PlatformCall* a : rest) {
        if (a->kind != CallKind::READ_PORT && a->kind != CallKind::WRITE_PORT) continue;
        const uint32_t offset = a->port - base;
        if (offset == EE_REG_CONTROL || offset == EE_REG_PACING) ++f.eepromAccesses;
        else ++f.registerAccesses;
    }
    if (found) {
        // The library's finding stands even where the EEPROM reading failed; the failure changes
        // the reason, not the outcome.
        if (f.eeprom.failure != EepromRead::NONE) {
            f.reason = IsaPnpFinding::FOUND_THOUGH_EEPROM;
            return {PlaceOutcome::FOUND, f};
        }
        f.reason = IsaPnpFinding::FOUND_WITH_EEPROM;
        // Pairs the first index write with the last good data read; without either, the interrupt
        // is left out.
        const auto index = std::find_if(rest.begin(), rest.end(), [&](const PlatformCall* a) {
            return a->kind == CallKind::WRITE_PORT && a->port == base + PNP_REG_INDEX;
        });
        if (index != rest.end() && interrupt) f.interrupt = std::pair<uint8_t, uint8_t>{static_cast<uint8_t>((*index)->value), *interrupt};
        return {PlaceOutcome::FOUND, f};
    }
    // Asked before the general EEPROM failure, which would otherwise hide the more telling cause:
    // a wire that never went high.
    if (!wire.everHigh) {
        f.reason = IsaPnpFinding::STUCK_LOW;
        return {PlaceOutcome::OTHER_BOARD, f};
    }
    if (f.eeprom.failure != EepromRead::NONE) {
        f.reason = IsaPnpFinding::EEPROM_FAILED;
        return {PlaceOutcome::OTHER_BOARD, f};
    }
    // A missing byte is not called another vendor's; it falls through, as the right byte does, to
    // the plain report of the last access.
    if (f.eeprom.byte && *f.eeprom.byte != VENDOR_BYTE) {
        f.reason = IsaPnpFinding::OTHER_VENDOR;
        return {PlaceOutcome::OTHER_BOARD, f};
    }
    PortFinding ended;
    ended.reason = PortFinding::PROBE_ENDED;
    ended.access = AccessAt(last, base);
    return {PlaceOutcome::OTHER_BOARD, ended};
}
