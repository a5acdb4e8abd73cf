// The maker's PCI adapters as their configuration headers show them, and the slots a search walks.
#pragma once

#include <stdint.h>

constexpr uint32_t PCI_FIRST_SLOT = 0;
constexpr uint32_t PCI_LAST_SLOT = 31;

// The header's first fields.
constexpr uint32_t PCI_VENDOR_ID_OFFSET = 0;
constexpr uint32_t PCI_DEVICE_ID_OFFSET = 2;

constexpr uint32_t ORVELL_PCI_VENDOR = 0x1D5C;
constexpr uint32_t PCI_DEVICE_TOKENCARD = 1;
constexpr uint32_t PCI_DEVICE_BUS_MASTER = 2;
constexpr uint32_t PCI_DEVICE_BUS_MASTER_LATER = 4;
