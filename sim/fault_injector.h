// How one kind of simulated call is made to fail on demand: the Nth call from now on, the Nth and every
// later one, or every call; and how many calls it failed. The simulated registry and the simulated hardware
// (and so the stand-in netdtect.dll) each keep one per kind of call.
#pragma once

namespace sim {

class FaultInjector {
public:
    // A new countdown replaces the earlier one; failing every call stays until Clear.
    void FailNth(int n) { Arm(n, false); }
    void FailFromNth(int n) { Arm(n, true); }
    void FailEvery() { always = true; }
    void Clear() { *this = FaultInjector{}; }

    // Counts one call and answers whether it fails. `failsAnyway`: the call fails for a reason of the
    // caller's own (a fault on the port it names); it still counts down, and counts as a fault that fired.
    bool Fails(bool failsAnyway = false) {
        bool fails = failsAnyway || always;
        if (countdown > 0 && --countdown == 0) {
            fails = true;
            always = always || staysFailed;
        }
        if (fails) ++fired;
        return fails;
    }

    // The calls failed since the last Clear.
    int Fired() const { return fired; }

private:
    void Arm(int n, bool thenStay) {
        countdown = n;
        staysFailed = thenStay;
    }

    int countdown = 0;         // the call that fails when this reaches 0; 0 means no countdown pending
    bool staysFailed = false;  // once the countdown has run out, every later call fails too
    bool always = false;       // every call fails
    int fired = 0;             // calls failed so far
};

}  // namespace sim
