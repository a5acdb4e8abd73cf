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

    // What decides which later calls fail, without the count of those failed so far, in SAVED_BYTES bytes:
    // to put a countdown back as it was, and to tell two injectors that fail the same calls from here on.
    static constexpr int SAVED_BYTES = 6;
    void SaveCountdown(unsigned char* to) const {
        for (int i = 0; i < 4; ++i) to[i] = static_cast<unsigned char>(static_cast<unsigned>(countdown) >> (8 * i));
        to[4] = staysFailed ? 1 : 0;
        to[5] = always ? 1 : 0;
    }
    void RestoreCountdown(const unsigned char* from) {
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) value |= static_cast<unsigned>(from[i]) << (8 * i);
        countdown = static_cast<int>(value);
        staysFailed = from[4] != 0;
        always = from[5] != 0;
    }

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
