/*
 * Puts a machine profile into effect: its registry edits and processor count go to a
 * RegistryWriter, its boards, devices, claims and faults to a HardwareWriter. The two halves share
 * nothing but the profile, which neither changes. The registry half clears the old machine
 * description before it writes; RegistryChangesOf lists the same keys without touching them, so
 * the two have to be altered together. The hardware half resets first, then sets up in a fixed
 * order and stops at the first refusal, leaving in place what was set up until then.
 */
#include "machine/profile.h"

#include <algorithm>

#include "machine/described_hardware.h"
#include "machine/registry_layout.h"

void ClearMachineDescription(RegistryWriter& registry) {
    for (const std::string* key : MACHINE_DESCRIPTION_KEYS) registry.DeleteTree(*key);
}

std::vector<RegistryChange> RegistryChangesOf(const MachineProfile& profile) {
    std::vector<RegistryChange> changes;
    for (const std::string* key : MACHINE_DESCRIPTION_KEYS) changes.push_back({RegistryChange::TREE, *key, ""});
    // Listed whichever way the processors are given: ApplyMachineProfile deletes this tree when
    // the export counts them and has SetProcessorCount write the number otherwise.
    changes.push_back({RegistryChange::TREE, PROCESSORS_KEY, ""});
    for (const RegOperation& op : profile.registry) {
        switch (op.kind) {
        case RegOperation::CREATE_KEY:
            changes.push_back({RegistryChange::KEY, op.key, ""});
            break;
        case RegOperation::DELETE_KEY:
            changes.push_back({RegistryChange::TREE, op.key, ""});
            break;
        case RegOperation::SET_VALUE:
        case RegOperation::DELETE_VALUE:
            changes.push_back({RegistryChange::VALUE, op.key, op.name});
            break;
        }
    }
    return changes;
}

bool ExportCountsProcessors(const MachineProfile& profile) {
    if (profile.processorsGiven) return false;
    // The size test asks for a key strictly below CentralProcessor: an export that creates the
    // bare key alone names no processor, and the profile's `processors` then holds.
    return std::any_of(profile.registry.begin(), profile.registry.end(), [](const RegOperation& op) {
        return op.kind == RegOperation::CREATE_KEY && RegistryKeyAtOrBelow(op.key, PROCESSORS_KEY) &&
               op.key.size() > PROCESSORS_KEY.size();
    });
}

void ApplyMachineProfile(const MachineProfile& profile, RegistryWriter& registry) {
    ClearMachineDescription(registry);
    // The export's processors are the machine's own, none of the registry's before.
    const bool exportCounts = ExportCountsProcessors(profile);
    // Has to come before the operations are applied, or it would delete the processor keys the
    // export has just written.
    if (exportCounts) registry.DeleteTree(PROCESSORS_KEY);
    ApplyRegOperations(profile.registry, registry);
    if (!exportCounts) registry.SetProcessorCount(profile.processors);
}

namespace {

// For a board the hardware refused: the earlier board whose ports it overlaps, its line and the bus they
// share, or "" when there is none.
std::string OverlappedBoard(const std::vector<BoardEntry>& boards, size_t refused) {
    const sim::BOARD& board = boards[refused].board;
    const auto ports = [](const sim::BOARD& b) { return HexCapitals(b.base) + "-" + HexCapitals(b.base + sim::BOARD_PORT_COUNT - 1); };
    for (size_t i = 0; i < refused; ++i) {
        const sim::BOARD& other = boards[i].board;
        // Ranges that merely touch do not overlap. With 32 ports each, boards at 0x300 and 0x310
        // share 0x310 to 0x31F, while boards at 0x300 and 0x320 share none and are passed over.
        if (board.base >= other.base + sim::BOARD_PORT_COUNT || other.base >= board.base + sim::BOARD_PORT_COUNT) continue;
        for (const BUS_ID& a : sim::BusesOf(board.buses))
            for (const BUS_ID& b : sim::BusesOf(other.buses))
                if (SameBus(a, b))
                    return ": ports " + ports(board) + " and the board on line " + std::to_string(boards[i].line) +
                           " at " + ports(other) + ", both on " + BusLabel(a);
    }
    return "";
}

}  // namespace

std::string ApplyMachineHardware(const MachineProfile& profile, HardwareWriter& hardware) {
    return SetUpMachineHardware(profile, hardware).Describe();
}

RegFileProblem SetUpMachineHardware(const MachineProfile& profile, HardwareWriter& hardware) {
    const auto at = [&](int line, const std::string& what) { return RegFileProblem{profile.file, line, what}; };
    const MachineHardware& setup = profile.hardware;
    hardware.Reset();
    if (profile.IsRecording()) return {};
    // A [library] table that takes nothing away skips this, so it is accepted even where the
    // library cannot be removed.
    if (!setup.library.loaded || !setup.library.pciEntryPoint) {
        if (!hardware.CanRemoveDetectionLibrary())
            return at(setup.library.line, "the detection library cannot be taken away here: OrvNcDet.dll's own imports keep it loaded");
        hardware.SetDetectionLibrary(setup.library.loaded, setup.library.pciEntryPoint);
    }
    for (const ClaimedEntry& claim : setup.claimed)
        if (const std::string wrong = hardware.ClaimPorts(claim.buses, claim.start, claim.length); !wrong.empty())
            return at(claim.line, wrong);
    // Boards are placed in profile order, so for a refused board i the boards before it are the
    // ones already standing; OverlappedBoard searches just those.
    for (size_t i = 0; i < setup.boards.size(); ++i)
        if (const std::string wrong = hardware.PlaceBoard(setup.boards[i].board); !wrong.empty())
            return at(setup.boards[i].line, wrong + OverlappedBoard(setup.boards, i));
    for (const PciEntry& device : setup.pciDevices)
        if (const std::string wrong = hardware.PlacePciDevice(device.bus, device.slot, device.vendorId, device.deviceId);
            !wrong.empty())
            return at(device.line, wrong);
    // Last, so that nothing of the set-up counts towards them.
    for (const FaultEntry& fault : setup.faults) {
        switch (fault.kind) {
        case FaultEntry::NTH_CALL:
            hardware.FailCallBurst(fault.call, fault.nth, fault.count);
            break;
        case FaultEntry::EVERY_CALL:
            hardware.FailEveryCall(fault.call);
            break;
        case FaultEntry::EVERY_CALL_TO_PORT:
            hardware.FailPort(fault.port);
            break;
        }
    }
    return {};
}


