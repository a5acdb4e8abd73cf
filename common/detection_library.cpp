/*
 * Fetches a PCI configuration header through the detection library, which is located by name at
 * run time, so that its absence becomes a plain false rather than a link failure.
 */
#include "common/detection_library.h"

namespace {

constexpr char DETECTION_LIBRARY_MODULE[] = "NETDTECT";
constexpr char PCI_READ_ENTRY[] = "DetectReadPciSlotInformation";

}  // namespace

bool ReadPciHeader(uint32_t busNumber, uint32_t slot, uint8_t (&header)[PCI_HEADER_SIZE]) {
    // Nothing is cached: the library may come and go between calls.
    const PLATFORM_MODULE library = PlatformGetModuleHandle(DETECTION_LIBRARY_MODULE);
    if (library == 0) return false;
    const PLATFORM_PROC entry = PlatformGetProcAddress(library, PCI_READ_ENTRY);
    if (entry == nullptr) return false;
    const PCI_SLOT_READER readSlot = reinterpret_cast<PCI_SLOT_READER>(entry);
    // The 0 starts the read at the header's first byte.
    return readSlot(busNumber, slot, 0, PCI_HEADER_SIZE, header) == DETECTION_LIBRARY_SUCCESS;
}
