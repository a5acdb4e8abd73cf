/*
 * Turns finished detections, configuration checks and the library's catalogue into the words and
 * JSON of the reports. The functions come in pairs, one printing text to a stream and one building
 * a Json document, and both draw on small shared pieces for results, buses, the machine and the
 * library. Nothing here runs a search or calls the detection library; it reads the structures it
 * is given and changes none of them. WordAdapter and AdaptersFoundText hold the sentences about
 * found adapters, which PrintDetectionText then lays out. The exit status is handed in by the
 * caller and copied into the JSON unchanged.
 */
#include "report/setup_report.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

#include "setup/adapter_kinds.h"

namespace {

// The identify answers are hexadecimal text ("0x10920301"); JSON gives them as numbers too.
Json HexTextNumber(const std::string& text) {
    // Text that ParseNumber cannot read becomes null rather than 0, so a reader can tell a missing
    // number from a real zero. The example above comes out as the decimal number 278004481.
    const std::optional<uint32_t> value = ParseNumber(text);
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace




// The code is written in every case; the name is null when ResultName has none for it, so an
// unknown result still keeps its number.
Json ResultJson(uint32_t result) {
    const std::string name = ResultName(result);
    return Json{{"code", result}, {"name", name.empty() ? Json(nullptr) : Json(name)}};
}








void PrintCatalogueText(std::ostream& out, const Catalogue& c) {
    out << "OrvNcDet detection library " << c.libraryId << ", interface " << c.interfaceVersion << ": " << c.types.size()
        << " adapter types\n";
    for (const CatalogueType& t : c.types) {
        // setw applies only to the next item written, so it is set again for each column, while
        // left stays in force on the stream and also aligns the parameter names below. A name
        // longer than the width is not cut; it pushes the rest of its line to the right.
        out << '\n'
            << t.typeNumber << "  " << std::left << std::setw(14) << t.optionName << " " << t.description << "\n"
            << "      " << t.manufacturer << ", search order " << t.searchOrder << "\n";
        // A parameter whose query failed keeps its line, with the result in brackets in place of
        // the values, so the list shows every parameter the catalogue holds.
        for (const ParameterRange& p : t.parameters)
            out << "      " << std::setw(16) << p.name
                << (p.result == NO_ERROR_RESULT ? ShowValues(p.name, p.values) : "(answered " + ShowResult(p.result) + ")")
                << "\n";
    }
    for (const std::string& problem : c.problems) out << "problem: " << problem << "\n";
}

Json LibraryJson(const Catalogue& c) {
    // The two identify answers go out both as numbers and as the original text, so the text
    // survives when the number is null. Here "types" is only their count; CatalogueJson writes the
    // list itself.
    return Json{{"id", HexTextNumber(c.libraryId)},
                {"idText", c.libraryId},
                {"interfaceVersion", HexTextNumber(c.interfaceVersion)},
                {"interfaceVersionText", c.interfaceVersion},
                {"types", c.types.size()}};
}

std::string LibraryVersionText(const std::string& fileVersion, const std::string& productVersion, const Catalogue& c) {
    return "OrvNcDet " + fileVersion + " (for OrvRIdur " + productVersion + "), library id " + c.libraryId + ", interface " + c.interfaceVersion;
}

Json CatalogueJson(const Catalogue& c) {
    Json types = Json::array();
    for (const CatalogueType& t : c.types) {
        Json parameters = Json::array();
        for (const ParameterRange& p : t.parameters) {
            Json parameter{{"name", p.name}};
            // An entry has either "values" or "result", not both: the key that is present tells a
            // reader whether the library answered. An empty "values" is therefore an answer with
            // no values, not a failure.
            if (p.result == NO_ERROR_RESULT) parameter["values"] = p.values;
            else parameter["result"] = ResultJson(p.result);
            parameters.push_back(parameter);
        }
        // The search order is held as text, so it goes through ParseNumber and is null when it is
        // not a number; PrintCatalogueText shows the same text as it stands.
        const std::optional<uint32_t> order = ParseNumber(t.searchOrder);
        types.push_back({{"type", t.typeNumber},
                         {"option", t.optionName},
                         {"description", t.description},
                         {"manufacturer", t.manufacturer},
                         {"searchOrder", order ? Json(*order) : Json(nullptr)},
                         {"parameters", parameters}});
    }
    return Json{{"library", LibraryJson(c)},
                {"types", types},
                {"problems", c.problems}};
}

// Words one adapter for the text report. The first call that failed decides the configuration
// line, and then `verified` stays empty, which PrintDetectionText takes as nothing to print. The
// same-card note is added whichever way the calls went.
AdapterText WordAdapter(const Detection& d, const FoundAdapter& a) {
    AdapterText text;
    if (a.openResult != NO_ERROR_RESULT) {
        text.configuration = "no handle: NcDetectOpenHandle answered " + ShowResult(a.openResult);
    } else if (a.queryResult != NO_ERROR_RESULT) {
        text.configuration = "configuration not given: NcDetectQueryCfg answered " + ShowResult(a.queryResult);
    } else {
        // Values are joined by single spaces in their given order, and the separator is left out
        // before the first. A known value A with text 5 and an unknown B give "A 5 B not known".
        for (const ConfigValue& v : a.configuration)
            text.configuration += (text.configuration.empty() ? "" : " ") + v.name + ' ' + (v.known ? v.text : "not known");
        text.verified = a.verified ? "verified" : "verification answered " + ShowResult(a.verifyResult);
        for (const ConfigValue& v : a.configuration) {
            // Only unknown values get a note, with the legal values to choose from. The part about
            // verification is added only when a value was chosen for it, so `chosen` is not read
            // while empty.
            if (v.known) continue;
            std::string line = v.name + " not known; legal " + ShowValues(v.name, v.legalValues);
            if (v.chosen) line += "; verified with " + ShowListValue(v.name, *v.chosen) + ", the first, as the setup's default";
            text.notes.push_back(line);
        }
    }
    // sameCardAs is an index into d.adapters, not a type or a token. It is compared with the size
    // before use, so an index outside the list yields no note instead of a read past the end.
    if (a.sameCardAs && *a.sameCardAs < d.adapters.size()) {
        const FoundAdapter& first = d.adapters[*a.sameCardAs];
        // Two reasons are worded: ONE_PORT_SPACE, and the PC Card socket for anything else. A
        // further SameCard value would get the PC Card sentence unless it is given its own branch
        // here.
        if (a.sameCardBecause == SameCard::ONE_PORT_SPACE)
            text.notes.push_back("the same card as on " + BusName(first.bus) + ": " + BusName(first.bus) + " and " + BusName(a.bus) +
                                 " are one port space, so the searches of both find it");
        else
            text.notes.push_back("the same card as on " + BusName(first.bus) +
                                 ": a PC Card's socket belongs to no bus, so the search of every ISA and EISA bus finds it");
    }
    return text;
}

std::string AdaptersFoundText(const Detection& d) {
    // An adapter with sameCardAs repeats a card already listed, so cards are adapters less
    // repeats: three adapters, one of them a repeat, count as 3 adapters and 2 cards. The repeats
    // are a subset of the list, so the unsigned subtraction cannot wrap below zero. Without
    // repeats the card count is left out, as it would equal the first number.
    const size_t repeated = static_cast<size_t>(
        std::count_if(d.adapters.begin(), d.adapters.end(), [](const FoundAdapter& a) { return a.sameCardAs.has_value(); }));
    std::string text = Plural(d.adapters.size(), "adapter found", "adapters found");
    if (repeated > 0) text += ", " + Plural(d.adapters.size() - repeated, "card", "cards");
    return text;
}

// Meant for a search with a `stopped` text; for one that ran its course the line would end after
// the colon. PrintDetectionText skips those before calling.
std::string StoppedSearchText(const Search& s) { return std::to_string(s.typeNumber) + " on " + BusLabel(s.bus) + ": " + s.stopped; }

Json BusJson(const BUS_ID& bus) {
    return Json{{"interface", InterfaceTypeName(bus.interfaceType)}, {"interfaceType", bus.interfaceType}, {"number", bus.number}};
}

// With `searched` false the bus list is left out; PrintVerificationText asks for that, since it
// checks on a single bus and names it itself.
void PrintMachineText(std::ostream& out, const MachineView& m, const Catalogue& c, bool searched) {
    out << "Machine " << m.label;
    if (!m.description.empty()) out << ": " << m.description;
    out << "\n  " << Plural(static_cast<size_t>(m.processors), "processor", "processors");
    if (searched) {
        out << "; buses searched:";
        for (const BUS_ID& bus : m.buses) out << ' ' << BusLabel(bus);
    }
    out << "\n  OrvNcDet " << c.libraryId << ", interface " << c.interfaceVersion << ", " << c.types.size()
        << " adapter types\n";
}

void PrintDetectionText(std::ostream& out, const Detection& d) {
    PrintMachineText(out, d.machine, d.catalogue);
    out << "\n" << AdaptersFoundText(d) << "\n";
    for (const FoundAdapter& a : d.adapters) {
        const AdapterText text = WordAdapter(d, a);
        out << "  " << a.typeNumber << " " << std::left << std::setw(14) << a.optionName << " " << a.description << ", on "
            << BusName(a.bus) << "\n      " << text.configuration;
        if (!text.verified.empty()) out << "  (" << text.verified << ")";
        out << "\n";
        for (const std::string& note : text.notes) out << "      " << note << "\n";
    }

    // The heading waits for the first stopped search, so a detection in which every search
    // finished prints neither heading nor blank line.
    bool heading = false;
    for (const Search& s : d.searches) {
        if (s.stopped.empty()) continue;
        if (!heading) out << "\nSearches that did not run their course\n";
        heading = true;
        out << "  " << StoppedSearchText(s) << "\n";
    }
    for (const std::string& problem : d.problems) out << "problem: " << problem << "\n";
    // This section and the two after it print their heading only when they have something to show,
    // so a missing heading means an empty list.
    if (!d.notes.empty()) out << "\nWhat no search finds\n";
    for (const std::string& note : d.notes) out << "  " << note << "\n";
    if (!d.unrecorded.empty()) out << "\nNot in the recording\n";
    for (const UnrecordedPlace& u : d.unrecorded) out << "  " << u.Text() << "\n";
    if (d.leftRecording) out << "\nLeft the recording\n  " << d.leftRecording->Text() << "\n";
}

Json MachineJson(const MachineView& m) {
    Json buses = Json::array();
    for (const BUS_ID& bus : m.buses) buses.push_back(BusJson(bus));
    // An empty file name becomes null, while an empty description stays an empty string. The label
    // that PrintMachineText shows is not written.
    return Json{{"file", m.file.empty() ? Json(nullptr) : Json(m.file)},
                {"description", m.description},
                {"processors", m.processors},
                {"buses", buses}};
}

Json ConfigurationJson(const std::vector<ConfigValue>& configuration) {
    Json values = Json::array();
    for (const ConfigValue& v : configuration) {
        Json value{{"name", v.name}, {"value", v.value ? Json(*v.value) : Json(nullptr)}, {"text", v.text}, {"known", v.known}};
        // legalValues and verifiedWith exist only for an unknown value. verifiedWith is null when
        // no value was chosen, so a reader should test "known" before looking for either key.
        if (!v.known) {
            value["legalValues"] = v.legalValues;
            value["verifiedWith"] = v.chosen ? Json(*v.chosen) : Json(nullptr);
        }
        values.push_back(value);
    }
    return values;
}

Json DetectionJson(const Detection& d, int status) {
    Json adapters = Json::array(), stopped = Json::array();
    for (const FoundAdapter& a : d.adapters) {
        // All three results are written as they stand, even after a failed open, whereas
        // WordAdapter words only the first failure. sameCardAs is the position in this same
        // "adapters" array, so the order of d.adapters must be kept.
        adapters.push_back({{"type", a.typeNumber},
                            {"option", a.optionName},
                            {"description", a.description},
                            {"bus", BusJson(a.bus)},
                            {"token", a.token},
                            {"openResult", ResultJson(a.openResult)},
                            {"queryResult", ResultJson(a.queryResult)},
                            {"verifyResult", ResultJson(a.verifyResult)},
                            {"verified", a.verified},
                            {"configuration", ConfigurationJson(a.configuration)},
                            {"sameCardAs", a.sameCardAs ? Json(*a.sameCardAs) : Json(nullptr)}});
    }
    for (const Search& s : d.searches)
        if (!s.stopped.empty()) stopped.push_back({{"type", s.typeNumber}, {"bus", BusJson(s.bus)}, {"what", s.stopped}});
    // "cards" counts the adapters without sameCardAs, the same number AdaptersFoundText reaches by
    // subtraction; a change to what counts as a repeat has to be made in both.
    Json doc{{"machine", MachineJson(d.machine)},
             {"library", LibraryJson(d.catalogue)},
             {"adapters", adapters},
             {"cards", std::count_if(d.adapters.begin(), d.adapters.end(), [](const FoundAdapter& a) { return !a.sameCardAs; })},
             {"searchesStopped", stopped},
             {"problems", d.problems},
             {"notes", d.notes}};
    // leftRecording, and unrecorded below, are left out altogether when there is nothing to tell,
    // rather than written as null or an empty list.
    if (d.leftRecording)
        doc["leftRecording"] = {{"call", d.leftRecording->call},
                                {"export", d.leftRecording->inExport},
                                {"did", d.leftRecording->did},
                                {"recorded", d.leftRecording->recorded},
                                {"text", d.leftRecording->Text()}};
    if (!d.unrecorded.empty()) {
        Json unrecorded = Json::array();
        // `place` is a slot on PCI and a port otherwise. Both keys are always present and exactly
        // one is null, so a slot number cannot be mistaken for a port.
        for (const UnrecordedPlace& u : d.unrecorded)
            unrecorded.push_back({{"where", u.Where()},
                                  {"bus", BusJson(u.bus)},
                                  {"port", u.pci ? Json(nullptr) : Json(u.place)},
                                  {"slot", u.pci ? Json(u.place) : Json(nullptr)},
                                  {"call", u.call},
                                  {"export", u.inExport},
                                  {"calls", u.calls},
                                  {"text", u.Text()}});
        doc["unrecorded"] = unrecorded;
    }
    doc["status"] = status;
    return doc;
}

void PrintVerificationText(std::ostream& out, const Verification& v) {
    PrintMachineText(out, v.machine, v.catalogue, false);
    out << "\nChecking a configuration of " << v.type.typeNumber << " " << v.type.optionName << " (" << v.type.description
        << ") on " << BusName(v.bus) << ", as the setup does\n ";
    for (const auto& [name, text] : v.given) out << ' ' << name << '=' << text;
    if (v.multiprocessorAdded)
        out << "  (MULTIPROCESSOR added: " << Plural(static_cast<size_t>(v.machine.processors), "processor", "processors") << ")";
    out << "\n";
    for (const std::string& note : v.notes) out << "  note: " << note << "\n";
    // The handle's result is tested first because verifyResult counts only once a handle was made.
    // One refusal at most is printed, naming the call that answered it.
    if (v.createResult != NO_ERROR_RESULT) {
        out << "  refused: NcDetectCreateHandle answered " << ShowResult(v.createResult) << "\n";
    } else if (v.verifyResult != NO_ERROR_RESULT) {
        out << "  refused: NcDetectVerifyCfg answered " << ShowResult(v.verifyResult) << "\n";
    } else {
        out << "  accepted: NcDetectVerifyCfg answered " << ShowResult(v.verifyResult) << "\n";
    }
    for (const std::string& problem : v.problems) out << "problem: " << problem << "\n";
}

Json VerificationJson(const Verification& v, int status) {
    Json given = Json::array();
    // Each given value keeps its text as written beside the parsed number, which is null when
    // ParseNumber cannot read it.
    for (const auto& [name, text] : v.given) {
        const std::optional<uint32_t> value = ParseNumber(text);
        given.push_back({{"name", name}, {"text", text}, {"value", value ? Json(*value) : Json(nullptr)}});
    }
    // verifyResult is null when creating the handle failed, so whatever the field holds then is
    // not reported as an answer of the library. The createResult beside it gives the reason.
    return Json{{"machine", MachineJson(v.machine)},
                {"library", LibraryJson(v.catalogue)},
                {"verify",
                 {{"type", v.type.typeNumber},
                  {"option", v.type.optionName},
                  {"bus", BusJson(v.bus)},
                  {"configuration", given},
                  {"multiprocessorAdded", v.multiprocessorAdded},
                  {"createResult", ResultJson(v.createResult)},
                  {"verifyResult", v.createResult == NO_ERROR_RESULT ? ResultJson(v.verifyResult) : Json(nullptr)},
                  {"accepted", v.Accepted()}}},
                {"problems", v.problems},
                {"notes", v.notes},
                {"status", status}};
}
