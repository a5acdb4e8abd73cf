// The log of the platform's calls as the explanation reads it: stretches of calls, and where in a search's
// stretch each place begins.
#pragma once

#include <stddef.h>

#include <memory>
#include <string>
#include <vector>

#include "explain/explain.h"
#include "calls/call_log.h"
#include "calls/platform_calls.h"

// The detection library's calls of a stretch, as the decoders read them: held while they are read.
struct HardwareCalls {
    std::vector<PlatformCall> held;          // each run of equal calls once
    std::vector<const PlatformCall*> calls;  // in `held`, every call in order
};

// The calls from `begin` up to `end` of the whole log.
struct Stretch {
    const CallLog* all;
    size_t begin;
    size_t end;

    PlatformCall operator[](size_t i) const { return all->At(i); }
    CallCounts Counts() const;
    // The detection library's calls (port checks and accesses, PCI reads), in order: read once, and held as
    // long as the stretch and its copies.
    const HardwareCalls& Hardware() const;

    mutable std::shared_ptr<const HardwareCalls> held{};
};

// A registry string as the platform gave it, up to its terminator: the bytes the library was told, which every
// output mends once on its way out (text/utf8.h).
std::string ValueText(const std::vector<uint8_t>& data);

bool OpensNetworkCards(const PlatformCall& call);
// The calls of IsMultiprocessor, which every check and query makes besides its test.
bool CountsProcessors(const PlatformCall& call);

// Each installed-driver check opens the NetworkCards key first: that starts a place. Where the registry
// calls could not be seen, each port check or look-up of the PCI read starts one instead.
std::vector<size_t> PlaceStarts(const Stretch& search);
std::vector<Stretch> Places(const Stretch& search, const std::vector<size_t>& starts);
