// How each adapter type of the library is found, so that ncdetect can name what the platform answered in
// the adapter's own terms: which records or registers its search reads. The decisions stay the library's;
// this only picks the words.
#pragma once

#include <stdint.h>

#include <string>

#include "modules/slot_record_ids.h"

enum class ProbeKind {
    EISA_SLOT_RECORDS,   // the EISA slot records of the hardware description
    MCA_POS_RECORDS,     // the Micro Channel POS records of the hardware description
    ISA_FAMILY,          // port probe: identification byte, board type, vendor prefix
    NIMBLE16,            // port probe: a 32-bit identifier read two bits at a time
    ISA_PNP,             // port probe: signature, serial EEPROM, interrupt register
    PCI_HEADER,          // the PCI configuration header
    PC_CARD_RESOURCES,   // the resources the PC Card support recorded
    UNKNOWN,
};

struct AdapterKind {
    const char* optionName;
    ProbeKind probe;
    uint32_t slotIdentifier = 0;  // slot-record types: the identifier their records show
};

constexpr AdapterKind ADAPTER_KINDS[] = {
    {"VIRIZEREDUV", ProbeKind::EISA_SLOT_RECORDS, EISA_TOKENCARD_SLOT_ID}, {"MSORVMPISA", ProbeKind::ISA_FAMILY},
    {"MSORVMPATE", ProbeKind::ISA_FAMILY},         {"MSORVMPISAD", ProbeKind::ISA_FAMILY},
    {"MSORVMPISADP", ProbeKind::ISA_FAMILY},       {"MSORVMPPC", ProbeKind::ISA_FAMILY},
    {"MSORVMPNB16", ProbeKind::NIMBLE16},          {"MSORVMPPNP", ProbeKind::ISA_PNP},
    {"MSORVMPMCA", ProbeKind::MCA_POS_RECORDS, MC16_SLOT_ID},    {"MSORVMPMC32", ProbeKind::MCA_POS_RECORDS, MC32_SLOT_ID},
    {"MSORVMPPCI", ProbeKind::PCI_HEADER},         {"MSORVMPPCIBM", ProbeKind::PCI_HEADER},
    {"MSORVMPPCMCIA", ProbeKind::PC_CARD_RESOURCES},
};

inline const AdapterKind* KindOf(const std::string& optionName) {
    for (const AdapterKind& kind : ADAPTER_KINDS)
        if (optionName == kind.optionName) return &kind;
    return nullptr;
}

inline ProbeKind ProbeOf(const std::string& optionName) {
    const AdapterKind* kind = KindOf(optionName);
    return kind ? kind->probe : ProbeKind::UNKNOWN;
}
