// Why the detection found what it found: for every search, every place it examined in order, with what the
// platform answered there in a technician's words. Everything here is read from the platform calls the
// searches made and what they were answered, and from the library's own answers (its catalogue, its search
// results, its configurations); the tool never decides itself whether an adapter counts.
#pragma once

#include <stdint.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/ncdetect/detection.h"
#include "tools/ncdetect/platform_calls.h"
#include "tools/ncdetect/report.h"

// Real hardware takes about this long for one port access.
constexpr int MICROSECONDS_PER_PORT_ACCESS = 1;

struct CallCounts {
    int registry = 0;
    int lookups = 0;  // the detection library and its PCI entry point looked up
    int portChecks = 0;
    int portAccesses = 0;  // reads and writes
    int pciReads = 0;

    void Add(const PlatformCall& call);
    void Add(const CallCounts& other);
    bool Empty() const;
};
// "9 registry calls; 1 port check, 12 port accesses: 12 µs"
std::string ShowCalls(const CallCounts& calls);
Json CallsJson(const CallCounts& calls);

// What a search made of a place.
enum class PlaceOutcome {
    FOUND,        // an adapter of the type: the search stopped there
    PASSED_OVER,  // an installed driver of the maker owns it: nothing probed
    NOT_TAKEN,    // examined, and no adapter of the type there
};
const char* OutcomeName(PlaceOutcome outcome);  // "found", "passed over", "not taken"

struct PlaceStory {
    std::string place;  // "0x0a20", "slot 3"
    uint32_t location = 0;
    PlaceOutcome outcome = PlaceOutcome::NOT_TAKEN;
    std::string why;
    CallCounts calls;
    std::optional<size_t> adapter;  // the detection's adapter found here
};

struct SearchStory {
    int32_t typeNumber = 0;
    std::string optionName;
    BUS_ID bus{};
    std::vector<std::string> notes;  // what the search read before its places
    std::vector<PlaceStory> places;
    std::string end;                 // how the walk ended
    CallCounts calls;                // every call of the search, its places' included
    size_t found = 0;
};

// A network card of the registry, as the installed-driver checks read it.
struct CardStory {
    std::string card;
    std::string manufacturer;
    std::string service;
    std::string what;
};

struct Explanation {
    std::string unseen;  // not empty: the platform's calls could not be seen, and why
    std::vector<SearchStory> searches;
    std::vector<CardStory> cards;
    std::vector<std::string> notes;
};

Explanation Explain(const Detection& detection, const std::vector<PlatformCall>& calls);
void PrintExplanationText(std::ostream& out, const Explanation& explanation);
Json ExplanationJson(const Explanation& explanation);

// Why a configuration was accepted or refused: the test of the place it names, then its values.
struct VerificationStory {
    std::string unseen;
    std::optional<PlaceStory> test;  // the library's test of the configured place
    std::vector<std::string> reasons;
};

VerificationStory ExplainVerification(const Verification& verification, const std::vector<PlatformCall>& calls);
void PrintVerificationStoryText(std::ostream& out, const VerificationStory& story);
Json VerificationStoryJson(const VerificationStory& story);

// Every platform call of every export, in order.
void PrintTraceText(std::ostream& out, const std::vector<ExportCall>& exports, const std::vector<PlatformCall>& calls);
Json TraceJson(const std::vector<ExportCall>& exports, const std::vector<PlatformCall>& calls);
