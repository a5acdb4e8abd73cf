/*
 * Runs a detection, or the check of one typed-in configuration, against the library's export table
 * and records what was answered. RunDetection pairs each catalogue type with each bus, repeats
 * FirstNext until the search ends, and passes each adapter to ExamineAdapter, which opens,
 * queries, verifies and closes it before the search goes on. RunVerification instead makes its
 * handle from a type and a bus and verifies the values given. Both write their calls after the
 * catalogue to an ExportLog, with Begin just before a call and End just after it. Problems
 * gathered on the way outrank any success when End sums up the run.
 */
#include "setup/detection.h"

#include <ctype.h>

#include <algorithm>

#include "setup/adapter_kinds.h"

namespace {

constexpr int32_t CONFIG_ROOM = 512;
// No bus holds more adapters of one type than this; a search still answering past it is reported.
constexpr int MOST_ADAPTERS_PER_SEARCH = 40;

// The values a type lists but an adapter need not report: 0xffff there means not known.
const char* const MAY_BE_UNKNOWN[] = {"DMACHANNEL", "INTERRUPTNUMBER"};

bool MayBeUnknown(const std::string& name) {
    return std::any_of(std::begin(MAY_BE_UNKNOWN), std::end(MAY_BE_UNKNOWN), [&](const char* n) { return name == n; });
}

// Builds the double-terminated list that VerifyCfg takes: IOLOCATION with 0xa20 becomes the name,
// a NUL, the text, a NUL, and one more NUL to close the list. The length is lost once c_str() is
// passed on, so that last NUL is what marks the end.
std::u16string JoinConfiguration(const std::vector<std::pair<std::string, std::string>>& values) {
    std::u16string list;
    for (const auto& [name, text] : values) {
        list += Widen(name);
        list += u'\0';
        list += Widen(text);
        list += u'\0';
    }
    list += u'\0';
    return list;
}

// Records each export the setup calls with the span of platform calls it made.
class ExportLog {
public:
    ExportLog(std::vector<ExportCall>& log, CallRecorder* watching) : calls(log), recorder(watching) {}

    // Without a recorder both ends of a span are 0, so calls and answers are still logged but
    // carry no platform calls.
    size_t Begin() { return recorder ? recorder->Position() : 0; }

    CallSpan End(size_t begin, const std::string& call, const std::string& answer) {
        const CallSpan span{begin, recorder ? recorder->Position() : 0};
        calls.push_back({call, answer, span});
        return span;
    }

private:
    std::vector<ExportCall>& calls;
    CallRecorder* recorder;
};

std::string TypeAndBus(int32_t type, const BUS_ID& bus) { return std::to_string(type) + ", " + BusLabel(bus); }

// Problems are appended to the caller's list, while the results stay in the adapter, so an adapter
// that fails here is still listed. Once the open succeeds, every path reaches CloseHandle.
void ExamineAdapter(const NCDETECT_EXPORTS& x, const CatalogueType& type, ExportLog& log, FoundAdapter& adapter,
                    std::vector<std::string>& problems) {
    const std::string which = std::to_string(adapter.typeNumber) + " on " + BusLabel(adapter.bus);
    void* handle = nullptr;
    size_t begin = log.Begin();
    adapter.openResult = x.OpenHandle(adapter.token, &handle);
    log.End(begin, "NcDetectOpenHandle(" + Hex(adapter.token) + ")", ShowResult(adapter.openResult));
    // No handle was obtained, so there is nothing to close, and the configuration stays empty.
    if (adapter.openResult != NO_ERROR_RESULT) {
        problems.push_back("NcDetectOpenHandle for the adapter of " + which + " answered " + ShowResult(adapter.openResult));
        return;
    }
    char16_t configuration[CONFIG_ROOM] = {};
    begin = log.Begin();
    adapter.queryResult = x.QueryCfg(handle, configuration, CONFIG_ROOM);
    log.End(begin, "NcDetectQueryCfg", ShowResult(adapter.queryResult));
    if (adapter.queryResult == NO_ERROR_RESULT) {
        adapter.configuration = SplitConfiguration(configuration, &type);
        std::vector<std::pair<std::string, std::string>> verified;
        // A chosen value replaces the not-known marker; other values go back exactly as the
        // library wrote them. If INTERRUPTNUMBER is not known and the type lists 3 and 5, the
        // library is asked to verify 3.
        for (const ConfigValue& v : adapter.configuration)
            verified.push_back({v.name, v.chosen ? Hex(*v.chosen) : v.text});
        begin = log.Begin();
        adapter.verifyResult = x.VerifyCfg(handle, JoinConfiguration(verified).c_str());
        log.End(begin, "NcDetectVerifyCfg", ShowResult(adapter.verifyResult));
        // Stays false when the query fails, since this branch is then not entered; Detection::End
        // counts an adapter as found only by this flag.
        adapter.verified = adapter.verifyResult == NO_ERROR_RESULT;
        if (!adapter.verified)
            problems.push_back("NcDetectVerifyCfg refused the configuration NcDetectQueryCfg gave for the adapter of " +
                               which + ": " + ShowResult(adapter.verifyResult));
    } else {
        problems.push_back("NcDetectQueryCfg for the adapter of " + which + " answered " + ShowResult(adapter.queryResult));
    }
    begin = log.Begin();
    const uint32_t closed = x.CloseHandle(handle);
    log.End(begin, "NcDetectCloseHandle", ShowResult(closed));
    if (closed != NO_ERROR_RESULT) problems.push_back("NcDetectCloseHandle answered " + ShowResult(closed));
}

// Whether two adapters of one type at one place are one card found twice, and why: a PC Card's socket belongs
// to no bus, so the searches of every ISA and EISA bus find it; and an ISA bus and the EISA bus of its number
// are one port space, so a board there answers the searches of both.
std::optional<SameCard> OneCard(const FoundAdapter& first, const FoundAdapter& again) {
    if (first.typeNumber != again.typeNumber || first.Location() != again.Location()) return std::nullopt;
    const ProbeKind probe = ProbeOf(again.optionName);
    if (probe == ProbeKind::PC_CARD_RESOURCES) return SameCard::PC_CARD_SOCKET;
    const bool byPort = probe == ProbeKind::ISA_FAMILY || probe == ProbeKind::NIMBLE16 || probe == ProbeKind::ISA_PNP;
    const auto isaOrEisa = [](const BUS_ID& bus) { return bus.interfaceType == INTERFACE_ISA || bus.interfaceType == INTERFACE_EISA; };
    // For one type at one location, Isa 0 and Eisa 0 give one card. Isa 0 and Isa 1 do not, nor do
    // Isa 0 and Eisa 1, because the interface types must differ and the bus numbers must match.
    if (byPort && isaOrEisa(first.bus) && isaOrEisa(again.bus) && first.bus.interfaceType != again.bus.interfaceType &&
        first.bus.number == again.bus.number)
        return SameCard::ONE_PORT_SPACE;
    return std::nullopt;
}

void MarkRepeatedCards(std::vector<FoundAdapter>& adapters) {
    for (size_t i = 0; i < adapters.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            // Repeats are passed over as targets, so sameCardAs leads straight to a first listing
            // and never to another repeat. If adapters 0, 1 and 2 are one PC Card, both 1 and 2
            // name 0.
            if (adapters[j].sameCardAs) continue;
            if (const std::optional<SameCard> why = OneCard(adapters[j], adapters[i])) {
                adapters[i].sameCardAs = j;
                adapters[i].sameCardBecause = *why;
                break;
            }
        }
    }
}


}  // namespace

// Empty when neither name is in the configuration, and also when the text of the first one found
// is not a number.
std::optional<uint32_t> FoundAdapter::Location() const {
    for (const ConfigValue& v : configuration)
        if (v.name == "IOLOCATION" || v.name == "SLOTNUMBER") return v.value;
    return std::nullopt;
}

// Reads name and value strings in turn until an empty string. The type may be null; values not
// known then get no legal values and no choice.
std::vector<ConfigValue> SplitConfiguration(const char16_t* list, const CatalogueType* type) {
    std::vector<ConfigValue> values;
    while (*list != 0) {
        ConfigValue value;
        value.name = Narrow(list);
        list += value.name.size() + 1;
        // A name with nothing after it is dropped, and stepping further would leave the list.
        if (*list == 0) break;
        value.text = Narrow(list);
        list += value.text.size() + 1;
        value.value = ParseNumber(value.text);
        // Text that did not parse leaves the optional empty, which never equals NO_VALUE, so such
        // a value still counts as known. For other names, such as IOLOCATION, the same number is
        // an ordinary value.
        if (value.value == NO_VALUE && MayBeUnknown(value.name)) {
            value.known = false;
            const ParameterRange* range = type ? type->Parameter(value.name) : nullptr;
            // Without a usable list the value is marked not known but nothing is chosen, and
            // ExamineAdapter then sends the original text back.
            if (range != nullptr && range->result == NO_ERROR_RESULT && !range->values.empty()) {
                value.legalValues = range->values;
                value.chosen = range->values.front();
            }
        }
        values.push_back(value);
    }
    return values;
}

std::string LeftRecording::Text() const {
    return "the library left the recording at call " + WithThousands(call) + (inExport.empty() ? "" : ", in " + inExport) +
           ": " + did + ", " + recorded + "; every hardware call from there on was answered as absent hardware answers";
}

std::string UnrecordedPlace::Where() const {
    return (pci ? "PCI slot " + std::to_string(place) : "port " + HexDigits(place, 4)) + " on " + BusLabel(bus);
}

std::string UnrecordedPlace::Text() const {
    return Where() + ": the recording holds nothing for it; " + Plural(calls, "call", "calls") +
           " answered as absent hardware, the first at call " + WithThousands(call) + (inExport.empty() ? "" : ", in " + inExport);
}

// The order is the precedence. One problem makes the run MISBEHAVED even if other adapters were
// verified, and a left recording comes before FOUND because the answers after that point were not
// recorded ones.
SetupEnd Detection::End() const {
    if (!problems.empty()) return SetupEnd::MISBEHAVED;
    if (leftRecording) return SetupEnd::LEFT_RECORDING;
    const bool verified = std::any_of(adapters.begin(), adapters.end(), [](const FoundAdapter& a) { return a.verified; });
    return verified ? SetupEnd::FOUND : SetupEnd::NOTHING;
}

Detection RunDetection(const NCDETECT_EXPORTS& x, const MachineView& machine, CallRecorder* recorder) {
    return RunDetection(x, ReadCatalogue(x), machine, recorder);
}

Detection RunDetection(const NCDETECT_EXPORTS& x, const Catalogue& catalogue, const MachineView& machine, CallRecorder* recorder) {
    Detection d;
    d.machine = machine;
    d.catalogue = catalogue;
    // Faults met while reading the catalogue count against the detection as well, though the types
    // that were read are still searched.
    d.problems = d.catalogue.problems;
    ExportLog log(d.exports, recorder);

    for (const CatalogueType& type : d.catalogue.types) {
        for (const BUS_ID& bus : d.machine.buses) {
            Search search{type.typeNumber, bus, {}, ""};
            // n is the number of adapters this search has already found. With two adapters on the
            // bus, the calls for n = 0 and 1 find them and the call for n = 2 answers confidence
            // 0, giving three steps.
            for (int n = 0;; ++n) {
                SearchStep step;
                step.first = n == 0;
                const size_t begin = log.Begin();
                step.result = x.FirstNext(type.typeNumber, bus.interfaceType, bus.number, step.first, &step.token,
                                          &step.confidence);
                step.calls = log.End(begin,
                                     "NcDetectFirstNext(" + TypeAndBus(type.typeNumber, bus) + (step.first ? ", first)" : ", next)"),
                                     ShowResult(step.result) + ", confidence " + std::to_string(step.confidence));
                search.steps.push_back(step);
                // The result is tested before the confidence, which means something only after a
                // successful call. The reason goes to stopped and not to problems, so a failed
                // search alone does not make the run MISBEHAVED.
                if (step.result != NO_ERROR_RESULT) {
                    search.stopped = "the search answered " + ShowResult(step.result);
                    break;
                }
                if (step.confidence != CONFIDENCE_FOUND) {
                    if (step.confidence != CONFIDENCE_NONE)
                        d.problems.push_back("NcDetectFirstNext(" + TypeAndBus(type.typeNumber, bus) + ") answered confidence " +
                                             std::to_string(step.confidence) + ", neither 0 nor 100");
                    break;
                }
                // Adapters 0 to 39 are examined. A 41st find, at n = 40, is kept as a step but
                // gets no FoundAdapter, which bounds a search that would never end.
                if (n == MOST_ADAPTERS_PER_SEARCH) {
                    search.stopped = "the search was still finding adapters after " + std::to_string(n) + "; stopped";
                    break;
                }
                FoundAdapter adapter;
                adapter.typeNumber = type.typeNumber;
                adapter.optionName = type.optionName;
                adapter.description = type.description;
                adapter.bus = bus;
                adapter.token = step.token;
                // The search is appended only after its loop, so the present size is the index it
                // will have. The adapter index below is taken before its push_back for the same
                // reason.
                adapter.search = d.searches.size();
                ExamineAdapter(x, type, log, adapter, d.problems);
                search.steps.back().adapter = d.adapters.size();
                d.adapters.push_back(adapter);
            }
            d.searches.push_back(search);
        }
    }
    // Must wait until all searches are done, since it compares locations read from the
    // configurations and stores indexes into the finished list.
    MarkRepeatedCards(d.adapters);
    return d;
}

// A refused configuration is NOTHING and not a problem, unlike in a detection, where the library
// refuses values it gave itself.
SetupEnd Verification::End() const {
    if (!problems.empty()) return SetupEnd::MISBEHAVED;
    return Accepted() ? SetupEnd::FOUND : SetupEnd::NOTHING;
}

// A returned text means the request was unusable and no handle was made. An empty return says only
// that the request was well formed; the caller learns from Accepted or End whether the library
// took it.
std::string RunVerification(const NCDETECT_EXPORTS& x, const MachineView& machine, const VerifyRequest& request,
                            CallRecorder* recorder, Verification* v) {
    v->machine = machine;
    v->catalogue = ReadCatalogue(x);
    v->problems = v->catalogue.problems;
    v->bus = request.bus;
    const CatalogueType* type = v->catalogue.Find(request.type);
    if (type == nullptr) {
        std::string known;
        for (const CatalogueType& t : v->catalogue.types) known += (known.empty() ? "" : ", ") + std::to_string(t.typeNumber) + " " + t.optionName;
        return "--verify " + request.type + ": no such adapter type; the library has " + known;
    }
    v->type = *type;
    bool multiprocessorGiven = false;
    for (const std::string& item : request.values) {
        // The first equals sign splits the item: in IOLOCATION=0x2a20 it is at position 10, and
        // any later one belongs to the value. A position of 0 would mean an empty name.
        const size_t equals = item.find('=');
        if (equals == std::string::npos || equals == 0)
            return "--verify: " + item + " is not NAME=VALUE (for example IOLOCATION=0x2a20)";
        std::string name = item.substr(0, equals);
        // The comparisons below are case-sensitive, so names are raised to capitals first. The
        // cast to unsigned char is needed because toupper is undefined for negative char values.
        for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        multiprocessorGiven = multiprocessorGiven || name == "MULTIPROCESSOR";
        v->given.push_back({name, item.substr(equals + 1)});
    }
    // Names the type does not take still go to the library, which answers them; the note says which it takes.
    std::string unknown, takes;
    for (const auto& [name, text] : v->given)
        if (type->Parameter(name) == nullptr) unknown += (unknown.empty() ? "" : ", ") + name;
    for (const ParameterRange& parameter : type->parameters) takes += (takes.empty() ? "" : ", ") + parameter.name;
    if (!unknown.empty())
        v->notes.push_back(unknown + ": not among the parameters of " + type->optionName + ", which takes " + takes +
                           "; given to the library as they are");
    // The setup knows the machine's processors; the person is not asked.
    if (!multiprocessorGiven) {
        // Added after the unknown names were gathered, so the notes speak only of names the person
        // typed. One processor gives 0x0, two or more give 0x1.
        v->given.push_back({"MULTIPROCESSOR", machine.processors > 1 ? "0x1" : "0x0"});
        v->multiprocessorAdded = true;
    }

    ExportLog log(v->exports, recorder);
    void* handle = nullptr;
    size_t begin = log.Begin();
    v->createResult = x.CreateHandle(type->typeNumber, request.bus.interfaceType, request.bus.number, &handle);
    log.End(begin, "NcDetectCreateHandle(" + TypeAndBus(type->typeNumber, request.bus) + ")", ShowResult(v->createResult));
    // verifyResult still holds its initial 0 here, which reads as success; that is why Accepted
    // tests createResult too.
    if (v->createResult != NO_ERROR_RESULT) return "";

    begin = log.Begin();
    v->verifyResult = x.VerifyCfg(handle, JoinConfiguration(v->given).c_str());
    v->verifyCalls = log.End(begin, "NcDetectVerifyCfg", ShowResult(v->verifyResult));

    char16_t configuration[CONFIG_ROOM] = {};
    begin = log.Begin();
    // Asked even after a refusal, and on the same handle, so it must come between VerifyCfg and
    // CloseHandle.
    v->queryResult = x.QueryCfg(handle, configuration, CONFIG_ROOM);
    v->queryCalls = log.End(begin, "NcDetectQueryCfg", ShowResult(v->queryResult));
    if (v->queryResult == NO_ERROR_RESULT) v->adapterConfiguration = SplitConfiguration(configuration, type);

    begin = log.Begin();
    const uint32_t closed = x.CloseHandle(handle);
    log.End(begin, "NcDetectCloseHandle", ShowResult(closed));
    if (closed != NO_ERROR_RESULT) v->problems.push_back("NcDetectCloseHandle answered " + ShowResult(closed));
    return "";
}
