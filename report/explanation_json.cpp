// The explanation, the verification's story and the trace as JSON (docs/ncdetect-json.md).
#include "common/hardware_records.h"
#include "explain/words.h"
#include "report/explanation_report.h"
#include "report/setup_report.h"

namespace {

// Only port accesses are turned into time. Registry calls, lookups, port checks and PCI reads are
// counted beside it but add nothing to `microseconds`.
Json CallsJson(const CallCounts& c) {
    return Json{{"registry", c.registry},
                {"lookups", c.lookups},
                {"portChecks", c.portChecks},
                {"portAccesses", c.portAccesses},
                {"pciReads", c.pciReads},
                {"microseconds", c.portAccesses * MICROSECONDS_PER_PORT_ACCESS}};
}

// Tests whether a value is present, not whether it is zero: an optional holding 0 comes out as 0,
// an empty one as null. Both arms are wrapped in Json because the conditional needs one common
// type.
template <typename T>
Json OrNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// The value is given for a write alone. For a read, a port check or another kind of call the field
// stays null, so a reader never takes a leftover number for something written.
Json AccessJson(const PortAccess& a) {
    const char* kind = a.kind == CallKind::READ_PORT ? "read" : a.kind == CallKind::WRITE_PORT ? "write" : a.kind == CallKind::CHECK_PORTS ? "check" : "other";
    return Json{{"kind", kind}, {"offset", a.offset}, {"value", a.kind == CallKind::WRITE_PORT ? Json(a.value) : Json(nullptr)}};
}

Json TransferJson(const EepromTransfer& t) { return Json{{"device", t.device}, {"value", t.value}}; }

// The values each family's record holds, every field present (null where the place gave none).
Json Values(const PortFinding& f) {
    // Which fields are filled follows from the reason. IN_USE and CHECK_REFUSED come from the port
    // check, so they carry the range and its result. PROBE_ENDED carries the access alone, and
    // CALL_FAILED carries both the access and the result of the call. For any other reason all
    // three fields are null.
    const bool checked = f.reason == PortFinding::IN_USE || f.reason == PortFinding::CHECK_REFUSED;
    const bool accessed = f.reason == PortFinding::CALL_FAILED || f.reason == PortFinding::PROBE_ENDED;
    return Json{{"range", checked ? Json{{"start", f.start}, {"length", f.length}} : Json(nullptr)},
                {"result", checked || f.reason == PortFinding::CALL_FAILED ? Json(f.result) : Json(nullptr)},
                {"access", accessed ? AccessJson(f.access) : Json(nullptr)}};
}

Json Values(const OwnerFinding& f) {
    return Json{{"service", f.service}, {"card", f.card}, {"locationName", f.locationName}, {"location", f.location}, {"busNumber", f.bus}};
}

Json Values(const IsaFamilyFinding& f) {
    // The vendor byte and the vendor read are plain fields with no empty state of their own, so
    // the reason decides whether they are shown. The other fields are null when the finding itself
    // holds nothing.
    const bool otherVendor = f.reason == IsaFamilyFinding::OTHER_VENDOR;
    return Json{{"identification", OrNull(f.identification)},
                {"boardType", f.boardType ? Json(*f.boardType) : Json(nullptr)},
                {"vendorPrefix", f.vendor ? Json(*f.vendor) : Json(nullptr)},
                {"configuration", OrNull(f.configuration)},
                {"vendorByte", otherVendor ? Json(f.vendorByte) : Json(nullptr)},
                {"vendorRead", otherVendor ? Json(f.vendorRead) : Json(nullptr)}};
}

Json Values(const Nimble16Finding& f) {
    // With TOO_FEW_READS the identifier is withheld, while the number of reads is still given to
    // show how far the probe came.
    return Json{{"reads", f.reads}, {"identifier", f.reason == Nimble16Finding::TOO_FEW_READS ? Json(nullptr) : Json(f.identifier)}};
}

Json Values(const IsaPnpFinding& f) {
    // Stays null when the EEPROM was never accessed, which tells that case apart from an EEPROM
    // read that has a failure code to report.
    Json eeprom = nullptr;
    if (f.eepromAccesses > 0) {
        const EepromRead& r = f.eeprom;
        // A failure in the middle of a transfer names that transfer and has a count as well.
        // BYTE_BROKE_OFF and HELD_LOW have a count but no transfer, and for the remaining failure
        // codes both fields are null.
        const bool transfer = r.failure == EepromRead::BROKE_OFF || r.failure == EepromRead::NO_ACK;
        const bool counted = transfer || r.failure == EepromRead::BYTE_BROKE_OFF || r.failure == EepromRead::HELD_LOW;
        // Filled whatever the failure was, so a read without acknowledgements gives an empty array
        // rather than null.
        Json acknowledged = Json::array();
        for (const EepromAcknowledge& a : r.acknowledged)
            acknowledged.push_back({{"device", a.transfer.device}, {"value", a.transfer.value}, {"clocks", a.clocks}});
        eeprom = Json{{"failure", EepromFailureCode(r.failure)},
                      {"transfer", transfer ? TransferJson(r.transfer) : Json(nullptr)},
                      {"count", counted ? Json(r.count) : Json(nullptr)},
                      {"acknowledged", acknowledged},
                      {"word", OrNull(r.word)},
                      {"byte", OrNull(r.byte)}};
    }
    return Json{{"signature", f.signature},
                {"eeprom", eeprom},
                {"interruptRegister", f.interrupt ? Json{{"index", f.interrupt->first}, {"value", f.interrupt->second}} : Json(nullptr)},
                {"signatureReads", f.signatureReads},
                {"eepromAccesses", f.eepromAccesses},
                {"registerAccesses", f.registerAccesses}};
}

Json Values(const PciFinding& f) {
    // Vendor and device are given for the four reasons that rest on an identifier having been
    // read. READ_FAILED gives the call's result instead, and any other reason leaves all three
    // fields null.
    const bool read = f.reason == PciFinding::FOUND || f.reason == PciFinding::NO_DEVICE || f.reason == PciFinding::MAKERS_OTHER_DEVICE ||
                      f.reason == PciFinding::OTHER_MAKER;
    return Json{{"result", f.reason == PciFinding::READ_FAILED ? Json(f.result) : Json(nullptr)},
                {"vendor", read ? Json(f.vendor) : Json(nullptr)},
                {"device", read ? Json(f.device) : Json(nullptr)}};
}

Json Values(const SlotFinding& f) {
    return Json{{"records", f.eisa ? "eisa" : "mca"}, {"identifier", f.identifier}, {"eisaId", OrNull(f.eisaId)}};
}

Json Values(const PcCardFinding& f) {
    // Defined by exclusion: any reason other than these three counts as a record that was read. A
    // reason added to the enum therefore shows its port and interrupt unless it is listed here
    // too.
    const bool read = f.reason != PcCardFinding::NOT_READ && f.reason != PcCardFinding::NO_KEY && f.reason != PcCardFinding::NOTHING_RECORDED;
    const bool failed = f.reason == PcCardFinding::NO_KEY || f.reason == PcCardFinding::NOTHING_RECORDED;
    // NOT_RECORDED marks a port or interrupt missing from a record that was read. It is turned
    // into null here, so that the marker is not taken for a real port or interrupt number.
    return Json{{"result", failed ? Json(f.result) : Json(nullptr)},
                {"port", read && f.port != NOT_RECORDED ? Json(f.port) : Json(nullptr)},
                {"interrupt", read && f.interrupt != NOT_RECORDED ? Json(f.interrupt) : Json(nullptr)}};
}

// Nothing was read that could be shown, but the overload is still needed: the visit in FindingJson
// must compile for every kind of finding. The empty object adds no field to the family and reason.
Json Values(const VerifiedFinding&) { return Json::object(); }

}  // namespace

Json FindingJson(const PlaceStory& place) {
    Json finding{{"family", FindingFamily(place.finding)}, {"reason", FindingReason(place.finding)}};
    // Overload resolution picks the `Values` that fits the finding's type, and its fields are
    // merged into the same object beside family and reason. A `Values` must not use those two
    // names as keys, since the merge would overwrite them.
    finding.update(std::visit([](const auto& f) { return Values(f); }, place.finding));
    return finding;
}

Json TakenByJson(const PlaceStory& place) {
    // Null says that no other type takes the board at this place.
    if (!place.takenBy) return nullptr;
    return Json{{"option", place.takenBy->optionName}, {"description", place.takenBy->description}, {"found", place.takenBy->found}};
}

// Words and data stand side by side: `why`, `notes` and `what` are the sentences the text report
// prints too, while `outcome`, `kind` and `finding` are there for programs. Searches, places and
// cards keep the order the explanation has them in.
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
                              {"finding", FindingJson(p)},
                              {"takenBy", TakenByJson(p)},
                              {"adapter", p.adapter ? Json(*p.adapter) : Json(nullptr)},
                              {"calls", CallsJson(p.calls)}});
        // `end` is an empty string when the search has no words for its end, unlike `unseen`
        // below, which becomes null when empty.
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
        // The card is named by text. The number is given beside it when that text parses as one,
        // and is null otherwise; the text itself is kept either way.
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
    // Stays null when the check made no test, while the reasons are then still listed.
    Json test = nullptr, reasons = Json::array();
    // When the story does not name the place, only place and location become null. Outcome,
    // finding and calls of the test are still given.
    if (s.test)
        test = Json{{"place", s.placeNamed ? Json(s.test->place) : Json(nullptr)},
                    {"location", s.placeNamed ? Json(s.test->location) : Json(nullptr)},
                    {"outcome", OutcomeName(s.test->outcome)},
                    {"kind", OutcomeKind(s.test->outcome)}, {"why", PlaceWords(*s.test)}, {"finding", FindingJson(*s.test)},
                    {"calls", CallsJson(s.test->calls)}};
    for (const VerificationReason& reason : s.reasons) reasons.push_back(ReasonWords(reason));
    return Json{{"unseen", s.unseen.empty() ? Json(nullptr) : Json(s.unseen)}, {"test", test}, {"reasons", reasons}};
}

Json TraceJson(const std::vector<ExportCall>& exports, const CallLog& calls) {
    Json trace = Json::array();
    for (const ExportCall& e : exports) {
        Json made = Json::array();
        // An export's range of calls may end beyond what the log holds, so its end is cut to the
        // log's size: a range from 10 to 25 on a log of 20 calls is walked from 10 to 20.
        calls.ForEach(e.calls.begin, std::min(e.calls.end, calls.Size()), [&](const PlatformCall& c) { made.push_back(DescribeCall(c)); });
        trace.push_back({{"call", e.call}, {"answer", e.answer}, {"platformCalls", made}});
    }
    return trace;
}
