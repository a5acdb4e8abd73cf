// The Nimble 16: its 32-bit identifier read two bits at a time, four reads in each of four banks. The
// board wakes up in a bank other than 0, so that only a probe that selects every bank reads the identifier.
#include "sim/board_models.h"

namespace sim {
namespace {

constexpr uint32_t BANK_SELECT = 8;
constexpr uint8_t BANK_MASK = 3;
constexpr uint8_t BANK_AT_POWER_UP = 2;
// The reads of a bank, eight ports apart: +0, +8, +16, +24.
constexpr uint32_t IDENTIFIER_READ_SPACING = 8;
constexpr uint32_t READS_PER_BANK = 4;
constexpr uint32_t BITS_PER_READ = 2;
constexpr uint8_t IDENTIFIER_BITS = 0x03;
constexpr uint8_t UPPER_BITS = 0xFC;

const char* Nimble16Check(const BOARD&) { return nullptr; }  // any identifier, and any upper bits (bits 0-1 unused)

void Nimble16PowerUp(const BOARD&, BOARD_STATE* state) { state->nimble16.bank = BANK_AT_POWER_UP; }

uint8_t Nimble16Read(const BOARD& board, BOARD_STATE* state, uint32_t offset) {
    if (offset % IDENTIFIER_READ_SPACING != 0) return UNDECODED_READ;
    // Bank 0's read at +0 holds bits 31-30, bank 3's read at +24 bits 1-0.
    const uint32_t pair = state->nimble16.bank * READS_PER_BANK + offset / IDENTIFIER_READ_SPACING;
    const uint32_t shift = 32 - BITS_PER_READ * (pair + 1);
    const uint8_t bits = static_cast<uint8_t>((board.nimble16.identifier >> shift) & IDENTIFIER_BITS);
    return static_cast<uint8_t>((board.nimble16.upperBits & UPPER_BITS) | bits);
}

void Nimble16Write(const BOARD&, BOARD_STATE* state, uint32_t offset, uint8_t value) {
    if (offset == BANK_SELECT) state->nimble16.bank = value & BANK_MASK;
}

}  // namespace

const BOARD_MODEL NIMBLE16_MODEL = {BOARD_NIMBLE16, Nimble16Check, Nimble16PowerUp, Nimble16Read, Nimble16Write};

}  // namespace sim
