// The explanation, the verification's story and the trace as JSON (docs/ncdetect-json.md).
#include "explain/words.h"
#include "report/explanation_report.h"
#include "report/setup_report.h"

namespace {

Json CallsJson(const CallCounts& c) {
    return Json{{"registry", c.registry},
                {"lookups", c.lookups},
                {"portChecks", c.portChecks},
                {"portAccesses", c.portAccesses},
                {"pciReads", c.pciReads},
                {"microseconds", c.portAccesses * MICROSECONDS_PER_PORT_ACCESS}};
}

}  // namespace

Json ExplanationJson(const Explanation& e) {
    Json searches = Json::array(), cards = Json::array(), notes = Json::array();
    for (const SearchStory& s : e.searches) {
        Json places = Json::array(), searchNotes = Json::array();
        for (const SearchNote& note : s.notes) searchNotes.push_back(NoteWords(note));
        for (const PlaceStory& p : s.places)
            places.push_back({{"place", p.place},
                              {"location", p.location},
                              {"outcome", OutcomeName(p.outcome)},
                              {"kind", OutcomeKind(p.outcome)},
                              {"why", PlaceWords(p)},
                              {"adapter", p.adapter ? Json(*p.adapter) : Json(nullptr)},
                              {"calls", CallsJson(p.calls)}});
        searches.push_back({{"type", s.typeNumber},
                            {"option", s.optionName},
                            {"bus", BusJson(s.bus)},
                            {"found", s.found},
                            {"notes", searchNotes},
                            {"places", places},
                            {"end", EndWords(s.end)},
                            {"calls", CallsJson(s.calls)}});
    }
    for (const CardStory& c : e.cards) {
        const std::optional<uint32_t> number = ParseNumber(c.card);
        cards.push_back({{"card", c.card},
                         {"number", number ? Json(*number) : Json(nullptr)},
                         {"manufacturer", c.manufacturer},
                         {"service", c.service},
                         {"what", CardWords(c)}});
    }
    for (const SameCardNote& note : e.notes) notes.push_back(SameCardWords(note));
    return Json{{"microsecondsPerPortAccess", MICROSECONDS_PER_PORT_ACCESS},
                {"unseen", e.unseen.empty() ? Json(nullptr) : Json(e.unseen)},
                {"searches", searches},
                {"networkCards", cards},
                {"notes", notes}};
}

Json VerificationStoryJson(const VerificationStory& s) {
    Json test = nullptr, reasons = Json::array();
    if (s.test)
        test = Json{{"place", s.placeNamed ? Json(s.test->place) : Json(nullptr)},
                    {"location", s.placeNamed ? Json(s.test->location) : Json(nullptr)},
                    {"outcome", OutcomeName(s.test->outcome)},
                    {"kind", OutcomeKind(s.test->outcome)}, {"why", PlaceWords(*s.test)}, {"calls", CallsJson(s.test->calls)}};
    for (const VerificationReason& reason : s.reasons) reasons.push_back(ReasonWords(reason));
    return Json{{"unseen", s.unseen.empty() ? Json(nullptr) : Json(s.unseen)}, {"test", test}, {"reasons", reasons}};
}

Json TraceJson(const std::vector<ExportCall>& exports, const std::vector<PlatformCall>& calls) {
    Json trace = Json::array();
    for (const ExportCall& e : exports) {
        Json made = Json::array();
        for (size_t i = e.calls.begin; i < e.calls.end && i < calls.size(); ++i) made.push_back(DescribeCall(calls[i]));
        trace.push_back({{"call", e.call}, {"answer", e.answer}, {"platformCalls", made}});
    }
    return trace;
}
