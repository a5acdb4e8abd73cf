// One decoder of a place's test for the searches and the checks of a typed-in configuration alike: what the
// library's probe read at a place once its installed check (a search's; a check has none) let it go on, and
// the place its calls name.
#include "explain/decoders.h"

#include "text/eisa_id.h"

namespace {

bool ProbesPorts(ProbeKind probe) { return probe == ProbeKind::ISA_FAMILY || probe == ProbeKind::NIMBLE16 || probe == ProbeKind::ISA_PNP; }

}  // namespace

// The first hardware call decides for the port families: if it is not the port check, no place is
// named. For PCI the first configuration read carries the slot in its port field. On nullopt the
// caller falls back on what it has: TellPci keeps its running slot, ExplainVerification asks the
// bound handle.
std::optional<uint32_t> PlaceNamedBy(ProbeKind probe, const Stretch& test) {
    const HardwareCalls& held = test.Hardware();
    const std::vector<const PlatformCall*>& hw = held.calls;
    if (ProbesPorts(probe) && !hw.empty() && hw[0]->kind == CallKind::CHECK_PORTS) return hw[0]->port;
    if (probe == ProbeKind::PCI_HEADER)
        for (const PlatformCall* c : hw)
            if (c->kind == CallKind::READ_PCI) return c->port;
    return std::nullopt;
}

Finding DecodePlaceTest(ProbeKind probe, const Stretch& test, std::optional<uint32_t> place, bool here) {
    if (probe == ProbeKind::PC_CARD_RESOURCES) return DecodePcCard(test, place, here);
    if (probe == ProbeKind::PCI_HEADER) {
        // Whatever DecodePciSlot leaves in slotRead is dropped here; callers that need the slot
        // take it from PlaceNamedBy.
        uint32_t slotRead = place.value_or(0);
        return DecodePciSlot(test, here, &slotRead);
    }
    if (!ProbesPorts(probe)) return {here ? PlaceOutcome::FOUND : PlaceOutcome::NOTHING_ANSWERS, VerifiedFinding{here}};
    const HardwareCalls& held = test.Hardware();
    const std::vector<const PlatformCall*>& hw = held.calls;
    // Keeps hw[0] below valid, and gives the default reason NO_PORT_CALL.
    if (hw.empty() || hw[0]->kind != CallKind::CHECK_PORTS) return {PlaceOutcome::NOT_EXAMINED, PortFinding{}};
    // A finding here means the check itself ended the probe; with none, the family decoders read
    // the accesses that follow.
    if (const std::optional<PortFinding> busy = DecodePortCheck(*hw[0]))
        return {busy->reason == PortFinding::IN_USE ? PlaceOutcome::PORTS_IN_USE : PlaceOutcome::CALL_FAILED, *busy};
    const uint32_t base = place.value_or(hw[0]->port);
    if (probe == ProbeKind::ISA_FAMILY) return DecodeIsaFamily(hw, base, here);
    if (probe == ProbeKind::NIMBLE16) return DecodeNimble16(hw, base, here);
    return DecodeIsaPnp(hw, base, here);
}

Finding DecodeSlot(const SlotRecord* record, bool eisa, bool here) {
    SlotFinding f;
    f.eisa = eisa;
    f.identifier = record != nullptr ? record->identifier : 0;
    if (eisa && record != nullptr && !record->empty) f.eisaId = EisaIdText(record->compressed);
    // Being found outranks the record: even a null one gives FOUND, with identifier 0. After this
    // test a null record and an empty one read alike, as EMPTY.
    if (here) {
        f.reason = SlotFinding::FOUND;
        return {PlaceOutcome::FOUND, f};
    }
    if (record == nullptr || record->empty) {
        f.reason = SlotFinding::EMPTY;
        return {PlaceOutcome::NOTHING_ANSWERS, f};
    }
    f.reason = SlotFinding::OTHER_BOARD;
    return {PlaceOutcome::OTHER_BOARD, f};
}
