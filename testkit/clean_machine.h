// Putting the library and the simulated machine back as a test found them, whatever the test's checks found.
//
// The library keeps the handles it gives out in a list of its own blocks. A test that stops halfway (a
// failed ASSERT, a check that returns early) leaves the handles it was given open; resetting the simulated
// machine then frees their blocks under the list, and the next test that hands the library a handle walks
// freed memory. So before the machine is reset, every handle still given out is closed: each block the
// library holds is offered to NcDetectCloseHandle, which closes the handles it gave out and answers 0 for
// any other address without reading it.
#pragma once

#include <gtest/gtest.h>

#include "detect/orvncdet.h"
#include "sim/hardware.h"
#include "sim/sim.h"

// Closes every handle the library still gives out; answers how many blocks that freed.
inline int CloseHandlesLeftOpen() {
    const int before = sim::LiveBlockCount();
    for (void* block : sim::LiveBlocks()) NcDetectCloseHandle(block);
    return before - sim::LiveBlockCount();
}

// The handles closed, then a fresh simulated machine with its logs as a program starts with them (the
// hardware's on, the registry's off: the settings outlive a reset).
inline void ResetMachineAndLibrary() {
    CloseHandlesLeftOpen();
    sim::Reset();
    sim::SetAccessLogging(true);
    sim::SetCallLogging(false);
}

// For a test's whole life: a fresh machine when it starts, and the library and the machine put back when it
// ends, however it ends.
class CleanMachine {
public:
    CleanMachine() { ResetMachineAndLibrary(); }
    ~CleanMachine() { ResetMachineAndLibrary(); }
    CleanMachine(const CleanMachine&) = delete;
    CleanMachine& operator=(const CleanMachine&) = delete;
};

// A fixture whose every case runs on a fresh machine and leaves it so.
class CleanMachineTest : public testing::Test {
protected:
    void SetUp() override { ResetMachineAndLibrary(); }
    void TearDown() override { ResetMachineAndLibrary(); }
};
