/*
 * Two accounts of one run are compared from coarse to fine, and the first contradiction ends the
 * comparison, so later steps can rely on what earlier ones proved. ExplanationDisagreement pairs
 * searches by index, SearchDisagreement settles identity, count, places and end of a pair, and
 * WalkDisagreement judges the order of its places. VerificationDisagreement does the like for a
 * single typed-in configuration. Nothing is changed or shared on the way: results travel as text,
 * empty when nothing contradicts.
 */
#include "explain/agreement.h"

#include <algorithm>
#include <optional>

#include "explain/words.h"

namespace {

std::string Which(const Search& s) { return std::to_string(s.typeNumber) + " on " + BusLabel(s.bus); }

// The places of a search in the order of its walk: a type addressed by port walks its I/O bases in the order of
// its list, one addressed by slot its slots upwards. Each place is examined once.
std::string WalkDisagreement(const Detection& d, const Search& search, const SearchStory& story) {
    const CatalogueType* type = d.catalogue.Type(search.typeNumber);
    // Stays null when the catalogue does not know the type or the type has no such parameter; the
    // location itself then serves as the index, so slots are compared as plain numbers.
    const ParameterRange* bases = type != nullptr ? type->Parameter("IOLOCATION") : nullptr;
    std::optional<size_t> last;
    for (const PlaceStory& place : story.places) {
        size_t index = place.location;
        if (bases != nullptr) {
            // The position in the list is compared, not the port, because a list need not ascend:
            // with bases 0x300, 0x280 the indexes are 0 and 1, in order although the port falls.
            const auto at = std::find(bases->values.begin(), bases->values.end(), place.location);
            if (at == bases->values.end()) return Which(search) + ": " + place.place + " is none of the type's I/O bases";
            index = static_cast<size_t>(at - bases->values.begin());
        }
        // One comparison catches a step back and a repeat alike: indexes 0, 2, 2 fail at the third
        // place. Gaps such as 0, 2 pass.
        if (last && index <= *last)
            return Which(search) + ": " + place.place + " comes after a place the walk reaches later, or again";
        last = index;
    }
    return "";
}

std::string SearchDisagreement(const Detection& d, size_t index, const SearchStory& story) {
    const Search& search = d.searches[index];
    const std::string which = Which(search);
    // Searches are paired by index alone, so their identity is settled before anything else; a
    // shifted list would otherwise yield misleading messages about counts and places.
    if (story.typeNumber != search.typeNumber || story.bus.interfaceType != search.bus.interfaceType ||
        story.bus.number != search.bus.number)
        return "the explanation's search " + std::to_string(index) + " is not " + which;

    const size_t found = static_cast<size_t>(
        std::count_if(search.steps.begin(), search.steps.end(), [](const SearchStep& step) { return step.Found(); }));
    if (story.found != found)
        return which + ": the explanation counts " + std::to_string(story.found) + " found, the library found " +
               std::to_string(found);

    // From the explanation to the library: an adapter index must accompany the outcome FOUND and
    // no other, and must lead to an adapter of this very search.
    for (const PlaceStory& place : story.places) {
        const bool calledFound = place.outcome == PlaceOutcome::FOUND;
        if (calledFound != place.adapter.has_value())
            return which + ": " + place.place + (calledFound ? " is called found without an adapter of the library's"
                                                             : " holds an adapter of the library's but is not called found");
        if (!place.adapter) continue;
        // The bound is tested first, so the look-up after it never goes past the adapters.
        if (*place.adapter >= d.adapters.size() || d.adapters[*place.adapter].search != index)
            return which + ": " + place.place + " names an adapter this search did not find";
        const std::optional<uint32_t> location = d.adapters[*place.adapter].Location();
        if (location && *location != place.location)
            return which + ": " + place.place + " is called found, but NcDetectQueryCfg gives its adapter at " +
                   std::to_string(*location);
    }
    if (std::string problem = WalkDisagreement(d, search, story); !problem.empty()) return problem;
    // Now the other way, from the library to the explanation. Exactly one place must carry each
    // adapter: 0 means the finding was left out, 2 that it was told twice, which equal totals
    // alone would not reveal.
    for (const SearchStep& step : search.steps) {
        if (!step.Found() || !step.adapter) continue;
        const size_t places = static_cast<size_t>(std::count_if(story.places.begin(), story.places.end(), [&](const PlaceStory& p) {
            return p.adapter == step.adapter;
        }));
        if (places != 1)
            return which + ": the library's adapter " + std::to_string(*step.adapter) + " is the finding of " +
                   std::to_string(places) + " places of the explanation";
    }
    // A search that ran out names its end.
    if (!search.steps.empty() && !search.steps.back().Found() && story.end.kind == SearchEnd::NONE && story.end.stopped.empty())
        return which + ": the search ran out, but the explanation gives no end";
    return "";
}

}  // namespace

std::string ExplanationDisagreement(const Detection& d, const Explanation& e) {
    // With anything in `unseen` no comparison is made, and the caller gets the same empty string
    // as for agreement.
    if (!e.unseen.empty()) return "";
    // Equal sizes are also what makes indexing both lists with one counter valid below.
    if (e.searches.size() != d.searches.size())
        return "the explanation tells " + std::to_string(e.searches.size()) + " searches, the detection ran " +
               std::to_string(d.searches.size());
    for (size_t i = 0; i < d.searches.size(); ++i)
        if (std::string problem = SearchDisagreement(d, i, e.searches[i]); !problem.empty()) return problem;
    return "";
}

std::string VerificationDisagreement(const Verification& v, const VerificationStory& story) {
    if (!story.unseen.empty()) return "";
    const bool noAdapterReason = std::any_of(story.reasons.begin(), story.reasons.end(),
                                             [](const VerificationReason& r) { return r.kind == VerificationReason::NO_ADAPTER; });
    if (v.Accepted() && !story.reasons.empty()) return "the library accepted the configuration, but the story gives a reason against it";
    if (!v.Accepted() && story.reasons.empty()) return "the library refused the configuration, but the story gives no reason";
    // NcDetectVerifyCfg makes platform calls only once it has read the values: to test the place.
    const bool tested = v.createResult == NO_ERROR_RESULT && v.verifyCalls.begin != v.verifyCalls.end;
    // Returns either way, so everything below may assume that the library did test a place.
    if (!tested) return story.test ? "the library tested nothing, but the story tells a test of " + TestedPlace(story.test->place) : "";
    if (!story.test) return "the library tested the place given, but the story tells no test";
    const std::string test = "the test of " + TestedPlace(story.test->place);
    const bool calledFound = story.test->outcome == PlaceOutcome::FOUND;
    // Only this direction is required: a refused configuration may still have a test called found,
    // when the reason against it is another one.
    if (v.Accepted() && !calledFound) return "the library accepted the configuration, but " + test + " is not called found";
    // Exactly one of the two must hold, so equality is the contradiction: both true, or both
    // false.
    if (calledFound == noAdapterReason)
        return test + (calledFound ? " is called found, but a reason says no adapter answers there"
                                   : " is not called found, but no reason says no adapter answers there");
    if (!calledFound) return "";
    // The check bound the handle to the place it tested: the handle's own configuration gives that place, where
    // NcDetectQueryCfg could give it (a refused allocation or formatting keeps it back; the check was accepted).
    if (v.queryResult != NO_ERROR_RESULT) {
        if (!v.Accepted()) return test + " is called found, but NcDetectQueryCfg of its handle answered " + ShowResult(v.queryResult);
        return "";
    }
    // The location is compared only once a place is known to be named.
    if (!story.placeNamed) return "the test is called found, but names no place";
    // Only a value under the type's own location name that could be read is compared; where there
    // is none, nothing contradicts the story.
    for (const ConfigValue& own : v.adapterConfiguration)
        if (own.name == v.type.LocationName() && own.value && *own.value != story.test->location)
            return test + " is called found, but NcDetectQueryCfg gives its adapter at " + std::to_string(*own.value);
    return "";
}
