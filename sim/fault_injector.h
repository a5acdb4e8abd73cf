// How one kind of simulated call is made to fail on demand: the Nth call from now on, the Nth and every
// later one, a burst of calls from the Nth that then ends (a flaky board, a retry path), or every call; and
// how many calls it failed. The simulated registry and the simulated hardware
// (and so the stand-in netdtect.dll) each keep one per kind of call.
#pragma once

namespace sim {

class FaultInjector {
public:
    // A burst that never ends: the Nth call and every later one fail.
    static constexpr int FOREVER = -1;

    // A new countdown replaces the earlier one; failing every call stays until Clear.
    void FailNth(int n) { FailBurst(n, 1); }
    void FailFromNth(int n) { FailBurst(n, FOREVER); }
    // The Nth call from now and the `length - 1` after it fail; the calls after the burst pass again.
    void FailBurst(int n, int length) {
        countdown = n;
        burst = length;
        left = 0;
    }
    void FailEvery() { always = true; }
    void Clear() { *this = FaultInjector{}; }

    // Counts one call and answers whether it fails. `failsAnyway`: the call fails for a reason of the
    // caller's own (a fault on the port it names); it still counts down, and counts as a fault that fired.
    bool Fails(bool failsAnyway = false) {
        bool fails = failsAnyway || always;
        if (left != 0) {
            fails = true;
            if (left > 0) --left;
        } else if (countdown > 0 && --countdown == 0) {
            fails = true;
            left = burst == FOREVER ? FOREVER : burst - 1;
        }
        if (fails) ++fired;
        return fails;
    }

    // The calls failed since the last Clear.
    int Fired() const { return fired; }

    // What decides which later calls fail, without the count of those failed so far, in SAVED_BYTES bytes:
    // to put a countdown back as it was, and to tell two injectors that fail the same calls from here on.
    static constexpr int SAVED_BYTES = 13;
    void SaveCountdown(unsigned char* to) const {
        PutWord(to, countdown);
        PutWord(to + 4, burst);
        PutWord(to + 8, left);
        to[12] = always ? 1 : 0;
    }
    void RestoreCountdown(const unsigned char* from) {
        countdown = Word(from);
        burst = Word(from + 4);
        left = Word(from + 8);
        always = from[12] != 0;
    }

private:
    static void PutWord(unsigned char* to, int value) {
        for (int i = 0; i < 4; ++i) to[i] = static_cast<unsigned char>(static_cast<unsigned>(value) >> (8 * i));
    }
    static int Word(const unsigned char* from) {
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) value |= static_cast<unsigned>(from[i]) << (8 * i);
        return static_cast<int>(value);
    }

    int countdown = 0;  // the call that starts the burst when this reaches 0; 0 means no countdown pending
    int burst = 1;      // how many calls the burst fails, FOREVER for every call from it on
    int left = 0;       // calls of a burst under way still to fail after this one; FOREVER: all of them
    bool always = false;  // every call fails
    int fired = 0;        // calls failed so far
};

}  // namespace sim
