// A second build of OrvNcDet.dll, made only for the test of ncdetect.exe --compare: the library's own code
// over a platform layer that answers differently at one place of one example machine. A read of port 0x0a62
// on ISA bus 0 (the data register of the ISA PnP board at 0x0a60 in isapnp-desktop, which gives its
// interrupt) hands the library one more than the platform read, so that this build reports that adapter's
// interrupt one higher and answers as the shipped build everywhere else.
#define PlatformReadPortUchar PlatformReadPortUcharAsShipped
#include "platform/win32.cpp"
#undef PlatformReadPortUchar

uint32_t PlatformReadPortUchar(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint8_t* value);

namespace {
constexpr uint32_t CHANGED_INTERFACE = 1;  // Isa
constexpr uint32_t CHANGED_BUS = 0;
constexpr uint32_t CHANGED_PORT = 0x0A62;
}  // namespace

uint32_t PlatformReadPortUchar(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint8_t* value) {
    const uint32_t result = PlatformReadPortUcharAsShipped(interfaceType, busNumber, port, value);
    if (result == 0 && value != nullptr && interfaceType == CHANGED_INTERFACE && busNumber == CHANGED_BUS && port == CHANGED_PORT)
        *value = static_cast<uint8_t>(*value + 1);
    return result;
}
