// What ncdetect says of itself: its version, and every exit status it ends with, whichever command ran. The
// help texts (ncdetect --help, --compare --help, --certify --help) and the README give the same table in words;
// a status changed here is changed there too.
#pragma once

#include "setup/detection.h"

// ncdetect's own version: --version, and the tool that made a recording.
constexpr const char* NCDETECT_VERSION = "1.0";

// The exit statuses. A detection and a check end with the first six; a comparison of two builds (--compare) and
// a certification (--certify) give the same numbers their own meaning, named below; a usage error is
// EXIT_USAGE and an internal error EXIT_INTERNAL for every command.
enum ExitStatus : int {
    EXIT_FOUND = 0,           // at least one adapter found and verified; a configuration accepted
    EXIT_NOTHING = 1,         // the detection ran and found nothing; a configuration refused
    EXIT_USAGE = 2,           // a usage or profile error
    EXIT_MISBEHAVED = 3,      // the library broke its interface's rules
    EXIT_LEFT_RECORDING = 4,  // a replayed library made a call its recording does not hold
    EXIT_INTERNAL = 5,        // ncdetect itself failed (an internal error)

    EXIT_SAME = 0,       // --compare: every machine answered alike (--certify: and every case held)
    EXIT_DIFFERENT = 1,  // --compare: a machine answered otherwise (--certify: or a case failed)
    EXIT_STOPPED = 3,    // --compare, --certify: stopped by Ctrl-C between machines

    EXIT_CERTIFIED = EXIT_SAME,           // --certify: the contract holds and every machine gives the shipped answers
    EXIT_NOT_CERTIFIED = EXIT_DIFFERENT,  // --certify: a case fails or a machine differs
};

// The exit status a detection or a check alone ends with.
constexpr ExitStatus ExitStatusOf(SetupEnd end) {
    switch (end) {
        case SetupEnd::FOUND: return EXIT_FOUND;
        case SetupEnd::NOTHING: return EXIT_NOTHING;
        case SetupEnd::MISBEHAVED: return EXIT_MISBEHAVED;
        case SetupEnd::LEFT_RECORDING: return EXIT_LEFT_RECORDING;
    }
    return EXIT_INTERNAL;
}
