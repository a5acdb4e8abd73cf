// The identifiers by which the maker's EISA and Micro Channel adapters show in the slot records the
// operating system keeps: the EISA compressed identifier (low 24 bits) and the Micro Channel adapter
// identifiers.
#pragma once

#include <stdint.h>

constexpr uint32_t EISA_TOKENCARD_SLOT_ID = 0x563E;
constexpr uint32_t MC16_SLOT_ID = 0x0052;
constexpr uint32_t MC32_SLOT_ID = 0x0067;
