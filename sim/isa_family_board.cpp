// The ISA family's five models: an identification byte, two board-type bytes and the vendor bytes on two
// register pages, and a configuration register. The page bit wakes up set, so that only a probe that clears
// the control register first sees the board-type bytes.
#include "sim/board_models.h"

namespace sim {
namespace {

// Registers, as offsets from the base.
constexpr uint32_t CONTROL = 7;
constexpr uint32_t IDENTIFICATION = 8;
constexpr uint32_t PAGED_FIRST = 9;  // +9 to +11: board type on page 0, vendor on page 1
constexpr uint32_t PAGED_LAST = 11;
constexpr uint32_t CONFIGURATION = 22;

constexpr uint8_t PAGE_SELECT = 0x08;  // in the control register
constexpr uint8_t CONTROL_AT_POWER_UP = PAGE_SELECT;

const char* IsaFamilyCheck(const BOARD&) { return nullptr; }  // every byte value is a board someone could build

void IsaFamilyPowerUp(const BOARD&, BOARD_STATE* state) { state->isa.control = CONTROL_AT_POWER_UP; }

uint8_t IsaFamilyRead(const BOARD& board, BOARD_STATE* state, uint32_t offset) {
    const ISA_FAMILY_BOARD& isa = board.isa;
    if (offset == CONTROL) return state->isa.control;
    if (offset == IDENTIFICATION) return isa.identification;
    if (offset == CONFIGURATION) return isa.configuration;
    if (offset >= PAGED_FIRST && offset <= PAGED_LAST) {
        const uint32_t index = offset - PAGED_FIRST;
        if ((state->isa.control & PAGE_SELECT) != 0) return isa.vendor[index];
        if (index < sizeof isa.boardType) return isa.boardType[index];
    }
    return UNDECODED_READ;
}

void IsaFamilyWrite(const BOARD&, BOARD_STATE* state, uint32_t offset, uint8_t value) {
    // The write to +1 that opens a probe is taken and does nothing, as at every port but the control register.
    if (offset == CONTROL) state->isa.control = value;
}

}  // namespace

const BOARD_MODEL ISA_FAMILY_MODEL = {BOARD_ISA_FAMILY, IsaFamilyCheck, IsaFamilyPowerUp, IsaFamilyRead, IsaFamilyWrite};

}  // namespace sim
