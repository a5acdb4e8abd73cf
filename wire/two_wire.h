// The two-wire serial bus between the ISA PnP adapter and its EEPROM, as its two lines show it: the clock,
// which only the host drives, and the data line, a wired AND of every drive with a pull-up. What a change of
// the lines is on the bus is decided here once, for the simulated EEPROM that answers on the bus and for the
// explanation that watches the host drive and sample it.
#pragma once

namespace two_wire {

// What one change of the lines is on the bus.
enum class Edge : unsigned char {
    NONE,     // no clock edge, and no start or stop
    START,    // the data line fell while the clock stayed high (also a repeated start)
    STOP,     // the data line rose while the clock stayed high
    RISING,   // the clock rose: the receiver takes the data line's level as the next bit
    FALLING,  // the clock fell: the sender may change the data line for the next bit
};

// The lines at one moment. A watcher that cannot tell the data line's level (the host released it and has
// not read it) says so; no start or stop is told from such a moment.
struct Lines {
    bool clock = false;
    bool data = true;  // released, the pull-up holds it high
    bool dataKnown = true;
};

// A data change in the same moment as a clock edge happens while the clock is low: it is the edge alone.
constexpr Edge EdgeBetween(Lines before, Lines after) {
    if (before.clock && after.clock) {
        if (!before.dataKnown || !after.dataKnown || before.data == after.data) return Edge::NONE;
        return before.data ? Edge::START : Edge::STOP;
    }
    if (!before.clock && after.clock) return Edge::RISING;
    if (before.clock && !after.clock) return Edge::FALLING;
    return Edge::NONE;
}

}  // namespace two_wire
