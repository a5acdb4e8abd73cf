// The stand-in netdtect.dll's own exports, beside the detection library's four operations: how a Windows
// program sets up the simulated hardware behind the library and reads back what the library was asked. The
// platform's own netdtect.dll has none of them. Plain names, Win32 calling convention, plain data of
// sim/hardware.h; each mirrors the sim:: call of the same name.
#pragma once

#include <stdint.h>

#include "sim/hardware.h"

extern "C" {

// A logged hardware call as it crosses out of the stand-in: the fields of its PlatformCall
// (calls/platform_calls.h) that are plain numbers, the kind as its CallKind's number.
struct STANDIN_LOG_ENTRY {
    uint32_t kind;
    uint32_t interfaceType;
    uint32_t bus;
    uint32_t port;
    uint32_t value;
    uint32_t length;
    uint32_t result;
};

void __stdcall StandInReset();

// Each answers null, or what is wrong with the set-up (text that lives as long as the stand-in).
const char* __stdcall StandInPlaceBoard(const sim::BOARD* board);
const char* __stdcall StandInClaimPorts(const sim::BUS_SET* buses, uint32_t start, uint32_t length);
const char* __stdcall StandInPlacePciDevice(uint32_t busNumber, uint32_t slot, uint16_t vendorId, uint16_t deviceId);

// `call`: a hardware call's CallKind, as its number.
void __stdcall StandInFailNthCall(uint32_t call, int32_t n);
void __stdcall StandInFailFromNthCall(uint32_t call, int32_t n);
void __stdcall StandInFailCallBurst(uint32_t call, int32_t n, int32_t length);
void __stdcall StandInFailEveryCall(uint32_t call);
void __stdcall StandInFailPort(uint32_t port);

int32_t __stdcall StandInCallCount(uint32_t call);
int32_t __stdcall StandInFaultsFired(uint32_t call);
int32_t __stdcall StandInPortCallCount(uint32_t call, uint32_t port);
uint32_t __stdcall StandInLogSize();
// 0 and the entry, or 1 when there is no entry at that index.
uint32_t __stdcall StandInLogEntry(uint32_t index, STANDIN_LOG_ENTRY* entry);
void __stdcall StandInSetLogging(uint32_t on);

}  // extern "C"
