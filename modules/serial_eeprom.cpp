// Every change of a line is a read-modify-write of the control register, followed by sixteen reads of the
// base port that only spend time: the pacing is the protocol's only timing, so no read is ever skipped or
// merged. Failed platform calls are not looked at: a failed read of the control register counts as 0, which
// shows further on as a missing acknowledge.
#include "modules/serial_eeprom.h"

#include "common/detection_library.h"

namespace {

struct EE_BUS {
    PORT_BUS bus;
    uint32_t base;
};

uint8_t EeReadCtl(const EE_BUS& ee) {
    uint8_t control;
    return ReadPort(ee.bus, ee.base + EE_REG_CONTROL, &control) ? control : 0;
}

void EeWriteCtl(const EE_BUS& ee, uint32_t value) { WritePort(ee.bus, ee.base + EE_REG_CONTROL, static_cast<uint8_t>(value)); }

void EePace(const EE_BUS& ee) {
    for (int i = 0; i < EE_PACING_READS; ++i) {
        uint8_t ignored;
        ReadPort(ee.bus, ee.base + EE_REG_PACING, &ignored);
    }
}

// One paced change of the lines.
void EeSetLines(const EE_BUS& ee, uint32_t value) {
    EeWriteCtl(ee, value);
    EePace(ee);
}

void EeClockHigh(const EE_BUS& ee) { EeSetLines(ee, EeReadCtl(ee) | EE_CLOCK); }
void EeClockLow(const EE_BUS& ee) { EeSetLines(ee, EeReadCtl(ee) & ~EE_CLOCK); }
void EeDriveOn(const EE_BUS& ee) { EeSetLines(ee, EeReadCtl(ee) | EE_DRIVE); }
void EeDriveOff(const EE_BUS& ee) { EeSetLines(ee, EeReadCtl(ee) & ~EE_DRIVE); }

// Bit 7 of the byte onto the data line.
void EeSetData(const EE_BUS& ee, uint8_t byte) { EeSetLines(ee, (EeReadCtl(ee) & ~EE_DATA) | ((byte >> 6) & EE_DATA)); }

void EeClockPulse(const EE_BUS& ee) {
    EeClockHigh(ee);
    EeClockLow(ee);
}

// The data line falls while the clock is high.
void EeStart(const EE_BUS& ee) {
    const uint32_t control = EeReadCtl(ee);
    const uint32_t dataHigh = (control & ~EE_CLOCK) | EE_DATA | EE_DRIVE;
    EeSetLines(ee, dataHigh);
    EeSetLines(ee, dataHigh | EE_CLOCK);
    EeSetLines(ee, (dataHigh | EE_CLOCK) & ~EE_DATA);
    EeSetLines(ee, control & EE_BOARD_BITS);
}

// The data line rises while the clock is high.
void EeStop(const EE_BUS& ee) {
    const uint32_t control = EeReadCtl(ee);
    const uint32_t dataLow = (control & ~(EE_CLOCK | EE_DATA)) | EE_DRIVE;
    EeSetLines(ee, dataLow);
    EeSetLines(ee, dataLow | EE_CLOCK);
    EeSetLines(ee, dataLow | EE_CLOCK | EE_DATA);
    EeSetLines(ee, control & EE_BOARD_BITS);
}

// The data line as sampled during one clock pulse.
bool EeSampleData(const EE_BUS& ee) {
    EeClockHigh(ee);
    const uint8_t sample = EeReadCtl(ee);
    EeClockLow(ee);
    return (sample & EE_DATA) != 0;
}

// Releases the data line and clocks until it reads `level`, at most a thousand times.
bool EeWaitForData(const EE_BUS& ee, bool level) {
    EeSetLines(ee, EeReadCtl(ee) & EE_BOARD_BITS);
    for (int clock = 0; clock < EE_MOST_ACK_CLOCKS; ++clock)
        if (EeSampleData(ee) == level) return true;
    return false;
}

// The EEPROM acknowledges by pulling the line low.
bool EeWaitAck(const EE_BUS& ee) { return EeWaitForData(ee, false); }
// The host's refusal to acknowledge the data byte: a clock with the line released, which must read high.
bool EeWaitNoAck(const EE_BUS& ee) { return EeWaitForData(ee, true); }

void EeSendByte(const EE_BUS& ee, uint8_t byte) {
    for (int bit = 0; bit < EE_BITS_PER_BYTE; ++bit) {
        EeSetData(ee, byte);
        EeClockPulse(ee);
        byte = static_cast<uint8_t>(byte << 1);
    }
}

// Drives the line, sends a byte and waits for its acknowledge; `start` opens the transfer first.
bool EeSendAcknowledged(const EE_BUS& ee, bool start, uint8_t byte) {
    if (start) EeStart(ee);
    EeDriveOn(ee);
    EeSendByte(ee, byte);
    return EeWaitAck(ee);
}

}  // namespace

uint32_t EepromReadByte(uint32_t busNumber, uint32_t interfaceType, uint32_t base, uint8_t wordAddress) {
    const EE_BUS ee{{interfaceType, busNumber}, base};
    // A failed read returns at once, without a stop: the clock is low and the line released.
    if (!EeSendAcknowledged(ee, true, EE_DEVICE_WRITE)) return EE_READ_FAILED;
    if (!EeSendAcknowledged(ee, false, wordAddress)) return EE_READ_FAILED;
    if (!EeSendAcknowledged(ee, true, EE_DEVICE_READ)) return EE_READ_FAILED;

    EeDriveOff(ee);
    uint32_t byte = 0;
    for (int bit = 0; bit < EE_BITS_PER_BYTE; ++bit) byte = byte << 1 | (EeSampleData(ee) ? 1 : 0);

    if (!EeWaitNoAck(ee)) return EE_READ_FAILED;
    EeStop(ee);
    return byte;
}
