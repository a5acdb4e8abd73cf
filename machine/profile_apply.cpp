#include "machine/profile.h"

#include <algorithm>

#include "machine/recorded_hardware.h"
#include "machine/registry_layout.h"

void ClearMachineDescription(RegistryWriter& registry) {
    for (const std::string* key : MACHINE_DESCRIPTION_KEYS) registry.DeleteTree(*key);
}

std::vector<RegistryChange> RegistryChangesOf(const MachineProfile& profile) {
    std::vector<RegistryChange> changes;
    for (const std::string* key : MACHINE_DESCRIPTION_KEYS) changes.push_back({RegistryChange::TREE, *key, ""});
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

void ApplyMachineProfile(const MachineProfile& profile, RegistryWriter& registry) {
    ClearMachineDescription(registry);
    ApplyRegOperations(profile.registry, registry);
    registry.SetProcessorCount(profile.processors);
}

namespace {

// The buses of a board's set: none named stands for Isa 0 and Eisa 0, one port space.
std::vector<BUS_ID> BusesOf(const sim::BUS_SET& set) {
    if (set.count == 0) return {{1, 0}, {2, 0}};
    std::vector<BUS_ID> buses;
    for (uint32_t i = 0; i < set.count; ++i) buses.push_back({set.buses[i].interfaceType, set.buses[i].busNumber});
    return buses;
}

// For a board the hardware refused: the earlier board whose ports it overlaps, its line and the bus they
// share, or "" when there is none.
std::string OverlappedBoard(const std::vector<BoardEntry>& boards, size_t refused) {
    const sim::BOARD& board = boards[refused].board;
    const auto ports = [](const sim::BOARD& b) { return HexCapitals(b.base) + "-" + HexCapitals(b.base + sim::BOARD_PORT_COUNT - 1); };
    for (size_t i = 0; i < refused; ++i) {
        const sim::BOARD& other = boards[i].board;
        if (board.base >= other.base + sim::BOARD_PORT_COUNT || other.base >= board.base + sim::BOARD_PORT_COUNT) continue;
        for (const BUS_ID& a : BusesOf(board.buses))
            for (const BUS_ID& b : BusesOf(other.buses))
                if (a.interfaceType == b.interfaceType && a.number == b.number)
                    return ": ports " + ports(board) + " and the board on line " + std::to_string(boards[i].line) +
                           " at " + ports(other) + ", both on " + InterfaceTypeName(a.interfaceType) + " " +
                           std::to_string(a.number);
    }
    return "";
}

}  // namespace

std::string ApplyMachineHardware(const MachineProfile& profile, HardwareWriter& hardware) {
    const auto at = [&](int line, const std::string& what) { return profile.file + ":" + std::to_string(line) + ": " + what; };
    const MachineHardware& setup = profile.hardware;
    hardware.Reset();
    if (profile.IsRecording()) return "";
    if (!setup.library.loaded || !setup.library.pciEntryPoint) {
        if (!hardware.CanRemoveDetectionLibrary())
            return at(setup.library.line, "the detection library cannot be taken away here: OrvNcDet.dll's own imports keep it loaded");
        hardware.SetDetectionLibrary(setup.library.loaded, setup.library.pciEntryPoint);
    }
    for (const ClaimedEntry& claim : setup.claimed)
        if (const std::string wrong = hardware.ClaimPorts(claim.buses, claim.start, claim.length); !wrong.empty())
            return at(claim.line, wrong);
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
            hardware.FailNthCall(fault.call, fault.nth);
            break;
        case FaultEntry::EVERY_CALL:
            hardware.FailEveryCall(fault.call);
            break;
        case FaultEntry::EVERY_CALL_TO_PORT:
            hardware.FailPort(fault.port);
            break;
        }
    }
    return "";
}

std::vector<BUS_ID> BusesToSearch(const MachineProfile& profile) {
    if (!profile.buses.empty()) return profile.buses;
    std::vector<BUS_ID> buses{{1, 0}};
    const auto add = [&](const BUS_ID& bus) {
        const bool known = std::any_of(buses.begin(), buses.end(), [&](const BUS_ID& b) {
            return b.interfaceType == bus.interfaceType && b.number == bus.number;
        });
        if (!known) buses.push_back(bus);
    };
    for (const RegOperation& op : profile.registry) {
        if (op.kind != RegOperation::SET_VALUE || !SameNameIgnoringCase(op.name, CONFIGURATION_DATA) || op.data.size() < 8)
            continue;
        // The detection reads the buses' subkeys, not the family's key itself.
        for (const std::string* family : BUS_DESCRIPTION_KEYS)
            if (RegistryKeyAtOrBelow(op.key, *family) && op.key.size() > family->size())
                add(BUS_ID{Le32At(op.data, 0), Le32At(op.data, 4)});
    }
    // A board on the default buses (Isa 0 and Eisa 0, one port space) is searched for on Isa 0 alone: searched
    // on both, it would be found twice.
    for (const BoardEntry& board : profile.hardware.boards)
        for (uint32_t i = 0; i < board.board.buses.count; ++i)
            add(BUS_ID{board.board.buses.buses[i].interfaceType, board.board.buses.buses[i].busNumber});
    for (const PciEntry& device : profile.hardware.pciDevices) add(BUS_ID{INTERFACE_PCI, device.bus});
    return buses;
}

