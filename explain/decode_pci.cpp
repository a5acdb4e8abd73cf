// A PCI slot's test read back: the look-ups of the detection library and its PCI entry point, and the
// vendor and device numbers of the header the read gave.
#include "modules/pci_registers.h"
#include "explain/decoders.h"

namespace {

// What a slot without a device gives as its vendor number.
constexpr uint32_t NO_PCI_DEVICE = 0xFFFF;

}  // namespace

std::optional<PciIds> PciIdsRead(const PlatformCall& read) {
    if (read.kind != CallKind::READ_PCI || read.result != 0 || read.data.size() < PCI_DEVICE_ID_OFFSET + 2) return std::nullopt;
    return PciIds{Le16At(read.data, PCI_VENDOR_ID_OFFSET), Le16At(read.data, PCI_DEVICE_ID_OFFSET)};
}

Finding DecodePciSlot(const Stretch& test, bool found, uint32_t* slotRead) {
    std::optional<PlatformCall> read;
    std::optional<uint32_t> module, entry;
    for (size_t k = test.begin; k < test.end; ++k) {
        const PlatformCall c = test[k];
        if (c.kind == CallKind::READ_PCI) read = c;
        if (c.kind == CallKind::FIND_MODULE) module = c.result;
        if (c.kind == CallKind::FIND_PROC) entry = c.result;
    }
    if (read) *slotRead = read->port;
    PciFinding f;
    if (module && *module != 0) {
        f.reason = PciFinding::NOT_LOADED;
        return {PlaceOutcome::CALL_FAILED, f};
    }
    if (entry && *entry != 0) {
        f.reason = PciFinding::NO_ENTRY;
        return {PlaceOutcome::CALL_FAILED, f};
    }
    if (!read) {
        f.reason = PciFinding::NOT_READ;
        return {PlaceOutcome::NOT_EXAMINED, f};
    }
    if (read->result != 0) {
        f.reason = PciFinding::READ_FAILED;
        f.result = read->result;
        return {PlaceOutcome::CALL_FAILED, f};
    }
    const std::optional<PciIds> ids = PciIdsRead(*read);
    if (!ids) {
        f.reason = PciFinding::HEADER_UNSEEN;
        return {found ? PlaceOutcome::FOUND : PlaceOutcome::NOT_EXAMINED, f};
    }
    f.vendor = ids->vendor;
    f.device = ids->device;
    if (found) {
        f.reason = PciFinding::FOUND;
        return {PlaceOutcome::FOUND, f};
    }
    if (f.vendor == NO_PCI_DEVICE) {
        f.reason = PciFinding::NO_DEVICE;
        return {PlaceOutcome::NOTHING_ANSWERS, f};
    }
    f.reason = f.vendor == ORVELL_PCI_VENDOR ? PciFinding::MAKERS_OTHER_DEVICE : PciFinding::OTHER_MAKER;
    return {PlaceOutcome::OTHER_BOARD, f};
}
