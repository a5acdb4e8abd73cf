// The searches that read slot records: the bus data as GetBusData walked it, and the EISA slot records or
// Micro Channel POS records in it, walked by the library's own readers.
#include "base/byte_order.h"
#include "common/hardware_description.h"
#include "common/hardware_records.h"
#include "platform/platform.h"
#include "text/names.h"
#include "explain/decoders.h"

const SlotRecord* SlotRecords::Slot(uint32_t slot) const {
    for (const SlotRecord& r : slots)
        if (r.slot == slot) return &r;
    return nullptr;
}

BusDataRead DecodeBusData(const Stretch& s, const std::string& family, const BUS_ID& bus, bool searchFound) {
    BusDataRead read;
    const std::string familyKey = SYSTEM_DESCRIPTION + family;
    bool opened = false;
    std::string subkey;
    std::vector<SearchNote> passed;
    auto note = [&](SearchNote::Kind kind) {
        SearchNote n;
        n.kind = kind;
        n.family = family;
        n.bus = bus;
        return n;
    };
    for (size_t i = s.begin; i < s.end; ++i) {
        const PlatformCall& c = s[i];
        if (c.kind == CallKind::REG_OPEN && SameNameIgnoringCase(c.key, familyKey)) {
            if (c.result != REG_SUCCESS) {
                SearchNote n = note(SearchNote::NO_FAMILY_KEY);
                n.result = c.result;
                read.notes.push_back(n);
                return read;
            }
            opened = true;
        } else if (c.kind == CallKind::REG_ENUM && SameNameIgnoringCase(c.key, familyKey)) {
            if (c.result != REG_SUCCESS) {
                SearchNote n = note(SearchNote::NO_SUBKEY);
                n.passed = passed;
                read.notes.push_back(n);
                return read;
            }
            subkey = c.name;
        } else if (c.kind == CallKind::REG_QUERY && SameNameIgnoringCase(c.name, CONFIGURATION_DATA_VALUE)) {
            SearchNote n = note(SearchNote::NO_DATA);
            n.subkey = family + "\\" + subkey;
            if (c.result != REG_SUCCESS) {
                n.result = c.result;
                read.notes.push_back(n);
                return read;
            }
            BUS_ID recorded{};
            ReadRecordedBus(c.data.data(), static_cast<uint32_t>(c.data.size()), &recorded.interfaceType, &recorded.number);
            if (SameBus(recorded, bus)) {
                read.found = true;
                read.data = c.data;
                n.kind = SearchNote::RECORDS;
                n.bytes = static_cast<uint32_t>(c.data.size());
                read.notes.push_back(n);
            } else {
                n.kind = SearchNote::PASSED_SUBKEY;
                n.bus = recorded;
                passed.push_back(n);
            }
        }
    }
    if (!opened) read.notes.push_back(note(SearchNote::NOT_READ));
    else if (!read.found && searchFound) read.notes.push_back(note(SearchNote::NOT_SHOWN));
    read.notes.insert(read.notes.end(), passed.begin(), passed.end());
    return read;
}

namespace {

SlotRecords NoDeviceData(bool eisa, const BUS_ID& bus) {
    SlotRecords records;
    records.end.kind = SearchEnd::NO_DEVICE_DATA;
    records.end.eisa = eisa;
    records.end.bus = bus;
    return records;
}

}  // namespace

SlotRecords DecodeEisaRecords(const Bytes& value, const BUS_ID& bus) {
    DEVICE_DATA device;
    if (!FindDeviceData(value.data(), static_cast<uint32_t>(value.size()), &device)) return NoDeviceData(true, bus);
    SlotRecords records;
    EISA_SLOT record;
    EISA_SLOT_READ step;
    for (uint32_t slot = 0; (step = ReadEisaSlot(device, slot, &record)) == EISA_SLOT_PRESENT; ++slot)
        records.slots.push_back({slot, record.empty, record.identifier, ReadLe32(device.bytes + record.offset + EISA_COMPRESSED_ID)});
    SearchEnd& end = records.end;
    end.eisa = true;
    end.bus = bus;
    end.bytes = record.offset;
    end.left = record.left;
    end.needed = record.length;
    switch (step) {
        case EISA_HEADER_CUT_SHORT: end.kind = SearchEnd::HEADER_CUT_SHORT; end.slot = record.slot; break;
        case EISA_RECORD_CUT_SHORT: end.kind = SearchEnd::RECORD_CUT_SHORT; end.slot = record.slot; break;
        default:
            end.kind = SearchEnd::RECORDS_END;
            end.slot = record.slot == 0 ? 0 : record.slot - 1;
            break;
    }
    return records;
}

SlotRecords DecodeMcaRecords(const Bytes& value, const BUS_ID& bus) {
    DEVICE_DATA device;
    if (!FindDeviceData(value.data(), static_cast<uint32_t>(value.size()), &device)) return NoDeviceData(false, bus);
    SlotRecords records;
    const uint32_t count = McaSlotCount(device);
    for (uint32_t slot = MCA_FIRST_SLOT; slot < MCA_FIRST_SLOT + count; ++slot) {
        const uint32_t identifier = McaSlotIdentifier(device, slot);
        records.slots.push_back({slot, identifier == MCA_EMPTY_SLOT, identifier});
    }
    records.end.kind = SearchEnd::RECORDS_END;
    records.end.eisa = false;
    records.end.bus = bus;
    records.end.slot = count;
    records.end.bytes = McaDataSize(device);
    return records;
}
