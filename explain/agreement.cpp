#include "explain/agreement.h"

#include <algorithm>
#include <optional>

namespace {

std::string Which(const Search& s) { return std::to_string(s.typeNumber) + " on " + BusLabel(s.bus); }

// The places of a search in the order of its walk: a type addressed by port walks its I/O bases in the order of
// its list, one addressed by slot its slots upwards. Each place is examined once.
std::string WalkDisagreement(const Detection& d, const Search& search, const SearchStory& story) {
    const CatalogueType* type = d.catalogue.Type(search.typeNumber);
    const ParameterRange* bases = type != nullptr ? type->Parameter("IOLOCATION") : nullptr;
    std::optional<size_t> last;
    for (const PlaceStory& place : story.places) {
        size_t index = place.location;
        if (bases != nullptr) {
            const auto at = std::find(bases->values.begin(), bases->values.end(), place.location);
            if (at == bases->values.end()) return Which(search) + ": " + place.place + " is none of the type's I/O bases";
            index = static_cast<size_t>(at - bases->values.begin());
        }
        if (last && index <= *last)
            return Which(search) + ": " + place.place + " comes after a place the walk reaches later, or again";
        last = index;
    }
    return "";
}

std::string SearchDisagreement(const Detection& d, size_t index, const SearchStory& story) {
    const Search& search = d.searches[index];
    const std::string which = Which(search);
    if (story.typeNumber != search.typeNumber || story.bus.interfaceType != search.bus.interfaceType ||
        story.bus.number != search.bus.number)
        return "the explanation's search " + std::to_string(index) + " is not " + which;

    const size_t found = static_cast<size_t>(
        std::count_if(search.steps.begin(), search.steps.end(), [](const SearchStep& step) { return step.Found(); }));
    if (story.found != found)
        return which + ": the explanation counts " + std::to_string(story.found) + " found, the library found " +
               std::to_string(found);

    for (const PlaceStory& place : story.places) {
        const bool calledFound = place.outcome == PlaceOutcome::FOUND;
        if (calledFound != place.adapter.has_value())
            return which + ": " + place.place + (calledFound ? " is called found without an adapter of the library's"
                                                             : " holds an adapter of the library's but is not called found");
        if (!place.adapter) continue;
        if (*place.adapter >= d.adapters.size() || d.adapters[*place.adapter].search != index)
            return which + ": " + place.place + " names an adapter this search did not find";
        const std::optional<uint32_t> location = d.adapters[*place.adapter].Location();
        if (location && *location != place.location)
            return which + ": " + place.place + " is called found, but NcDetectQueryCfg gives its adapter at " +
                   std::to_string(*location);
    }
    if (std::string problem = WalkDisagreement(d, search, story); !problem.empty()) return problem;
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
    if (!e.unseen.empty()) return "";
    if (e.searches.size() != d.searches.size())
        return "the explanation tells " + std::to_string(e.searches.size()) + " searches, the detection ran " +
               std::to_string(d.searches.size());
    for (size_t i = 0; i < d.searches.size(); ++i)
        if (std::string problem = SearchDisagreement(d, i, e.searches[i]); !problem.empty()) return problem;
    return "";
}
