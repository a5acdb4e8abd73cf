// After every test, pass or fail, the library and the simulated machine are put back as a test finds them:
// the handles the library still gives out closed, and the machine reset (testkit/clean_machine.h). A test
// that stops halfway can so spoil no test after it in the same program, which is how the sanitized build
// runs them all.
#include <gtest/gtest.h>

#include "testkit/clean_machine.h"

namespace {

class LeaveTheMachineAsFound : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override { ResetMachineAndLibrary(); }
};

// Appended before main runs the tests; the listener list owns it.
const bool listening = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new LeaveTheMachineAsFound);
    return true;
}();

}  // namespace
