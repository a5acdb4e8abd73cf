/*
 * Runs the detection library's exports in the order a setup would and turns what they answer into
 * text, JSON and an exit status. A detection searches each adapter type on each bus of the
 * machine, then opens, queries, verifies and closes every adapter it finds; a verification instead
 * checks one configuration given by the caller. Both read the catalogue first, as type names and
 * legal values come from it. Each export call is logged with the platform calls made during it,
 * which lets other code explain the result. Whatever breaks the expected protocol is collected as
 * a problem, and problems outweigh everything else in the exit status.
 */
#include "tools/ncdetect/detection.h"

#include <ctype.h>

#include <algorithm>
#include <iomanip>
#include <map>

#include "common/hardware_description.h"
#include "common/hardware_records.h"
#include "tools/ncdetect/adapter_kinds.h"

namespace {

// Counted in char16_t units, not bytes: it is both the size of the buffers and the room told to
// NcDetectQueryCfg.
constexpr int32_t CONFIG_ROOM = 512;
// No bus holds more adapters of one type than this; a search still answering past it is reported.
constexpr int MOST_ADAPTERS_PER_SEARCH = 40;

// Key names below SYSTEM_DESCRIPTION. ReadMachineRegistry looks through both for recorded buses.
const char* const BUS_FAMILY_KEYS[] = {EISA_BUS_KEY, MCA_BUS_KEY};
// The values a type lists but an adapter need not report: 0xffff there means not known.
const char* const MAY_BE_UNKNOWN[] = {"DMACHANNEL", "INTERRUPTNUMBER"};

bool SameBus(const BUS_ID& a, const BUS_ID& b) { return a.interfaceType == b.interfaceType && a.number == b.number; }

// Keeps the first occurrence and the order of arrival. A bus listed twice would be searched twice
// and its adapters reported twice.
void AddBus(std::vector<BUS_ID>& buses, const BUS_ID& bus) {
    if (std::none_of(buses.begin(), buses.end(), [&](const BUS_ID& b) { return SameBus(b, bus); })) buses.push_back(bus);
}

bool MayBeUnknown(const std::string& name) {
    return std::any_of(std::begin(MAY_BE_UNKNOWN), std::end(MAY_BE_UNKNOWN), [&](const char* n) { return name == n; });
}

// Builds the list form the library takes: name, null, value, null for each pair, then one more
// null as the end. IOLOCATION with 0x300 becomes "IOLOCATION\0" "0x300\0" "\0". SplitConfiguration
// reads the same form.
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
    // Holds a reference to the log, so the vector must outlive this object. The recorder may be
    // null; calls are then still logged, with spans of 0 to 0.
    ExportLog(std::vector<ExportCall>& log, CallRecorder* watching) : calls(log), recorder(watching) {}

    // To be taken directly before the export is called. Platform calls made between this and End
    // are counted as that export's.
    size_t Begin() { return recorder ? recorder->Position() : 0; }

    // The span runs from the position before the call to the position after it. If the recorder
    // stood at 10 and the export made three calls, it is 10 to 13; equal ends mean none was seen.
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

// Takes one found adapter through open, query, verify and close, writing each result into it. An
// unexpected answer is added to problems and does not stop the detection.
void ExamineAdapter(const NCDETECT_EXPORTS& x, const CatalogueType& type, ExportLog& log, FoundAdapter& adapter,
                    std::vector<std::string>& problems) {
    const std::string which = std::to_string(adapter.typeNumber) + " on " + BusLabel(adapter.bus);
    void* handle = nullptr;
    size_t begin = log.Begin();
    adapter.openResult = x.OpenHandle(adapter.token, &handle);
    log.End(begin, "NcDetectOpenHandle(" + Hex(adapter.token) + ")", ShowResult(adapter.openResult));
    // Without a handle there is nothing to query or close, so this is the one early way out.
    if (adapter.openResult != NO_ERROR_RESULT) {
        problems.push_back("NcDetectOpenHandle for the adapter of " + which + " answered " + ShowResult(adapter.openResult));
        return;
    }
    char16_t configuration[CONFIG_ROOM] = {};
    begin = log.Begin();
    adapter.queryResult = x.QueryCfg(handle, configuration, CONFIG_ROOM);
    log.End(begin, "NcDetectQueryCfg", ShowResult(adapter.queryResult));
    if (adapter.queryResult == NO_ERROR_RESULT) {
        // The type is passed so that values reported as not known can be given a legal one before
        // they are verified.
        adapter.configuration = SplitConfiguration(configuration, &type);
        std::vector<std::pair<std::string, std::string>> verified;
        // A value not known is verified with the chosen legal value in place of the library's own
        // text. With 0xffff reported and 3, 5, 7 legal, the library is asked about 3.
        for (const ConfigValue& v : adapter.configuration)
            verified.push_back({v.name, v.chosen ? Hex(*v.chosen) : v.text});
        begin = log.Begin();
        adapter.verifyResult = x.VerifyCfg(handle, JoinConfiguration(verified).c_str());
        log.End(begin, "NcDetectVerifyCfg", ShowResult(adapter.verifyResult));
        adapter.verified = adapter.verifyResult == NO_ERROR_RESULT;
        // The library is being asked about its own answer, so a refusal counts as a problem and
        // not merely as an adapter left unverified.
        if (!adapter.verified)
            problems.push_back("NcDetectVerifyCfg refused the configuration NcDetectQueryCfg gave for the adapter of " +
                               which + ": " + ShowResult(adapter.verifyResult));
    } else {
        problems.push_back("NcDetectQueryCfg for the adapter of " + which + " answered " + ShowResult(adapter.queryResult));
    }
    // Reached after a failed query as well, so an opened handle is closed on either path.
    begin = log.Begin();
    const uint32_t closed = x.CloseHandle(handle);
    log.End(begin, "NcDetectCloseHandle", ShowResult(closed));
    if (closed != NO_ERROR_RESULT) problems.push_back("NcDetectCloseHandle answered " + ShowResult(closed));
}

// The PC Card's socket belongs to no bus: the searches of every ISA and EISA bus find the same card.
void MarkRepeatedPcCards(std::vector<FoundAdapter>& adapters) {
    // Compares each PC Card adapter with the earlier ones of the same type and location. Entries
    // already marked are passed over, so all repeats refer to the first: of three equal adapters
    // 0, 1 and 2, both 1 and 2 point to 0.
    for (size_t i = 0; i < adapters.size(); ++i) {
        if (ProbeOf(adapters[i].optionName) != ProbeKind::PC_CARD_RESOURCES) continue;
        for (size_t j = 0; j < i; ++j) {
            if (adapters[j].typeNumber == adapters[i].typeNumber && !adapters[j].sameCardAs &&
                adapters[j].Location() == adapters[i].Location()) {
                adapters[i].sameCardAs = j;
                break;
            }
        }
    }
}

std::string Plural(size_t n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Writes a leading space before each name, so the caller ends its own text without one.
void PrintConfigurationText(std::ostream& out, const std::vector<ConfigValue>& configuration) {
    for (const ConfigValue& v : configuration) out << ' ' << v.name << ' ' << (v.known ? v.text : "not known");
}

// One line for each value not known, listing what would be legal. The part about the setup's
// default appears only if the catalogue offered a value to choose.
void PrintNotKnownText(std::ostream& out, const std::vector<ConfigValue>& configuration, const std::string& indent) {
    for (const ConfigValue& v : configuration) {
        if (v.known) continue;
        out << indent << v.name << " not known; legal " << ShowValues(v.name, v.legalValues);
        if (v.chosen) out << "; verified with " << ShowListValue(v.name, *v.chosen) << ", the first, as the setup's default";
        out << "\n";
    }
}

std::string SameCardText(const FoundAdapter& first) {
    return "the same card as on " + BusName(first.bus) + ": a PC Card's socket belongs to no bus, so the search of every ISA and EISA bus finds it";
}

// The number of processors is the number of subkeys under the processors key. Buses come from the
// configuration data recorded under each EISA and Micro Channel key; an entry that is missing or
// cannot be read is skipped without an error.
MachineRegistry ReadMachineRegistry(RegistryReader& registry) {
    MachineRegistry machine;
    machine.processors = static_cast<int>(registry.Subkeys(PROCESSORS_KEY_PATH).size());
    for (const char* family : BUS_FAMILY_KEYS) {
        const std::string familyKey = std::string(SYSTEM_DESCRIPTION) + family;
        for (const std::string& bus : registry.Subkeys(familyKey)) {
            std::vector<uint8_t> data;
            BUS_ID recorded{};
            // ReadRecordedBus runs only once the value has been read, and recorded is used only if
            // both succeed.
            if (registry.Value(familyKey + "\\" + bus, CONFIGURATION_DATA_VALUE, &data) &&
                ReadRecordedBus(data.data(), static_cast<uint32_t>(data.size()), &recorded.interfaceType, &recorded.number))
                AddBus(machine.recordedBuses, recorded);
        }
    }
    return machine;
}

// A profile that lists its buses has the last word: that list is returned as it stands, even if
// its hardware sits elsewhere. Otherwise the list starts with ISA bus 0 and grows by the recorded
// buses, then those named by the profile's boards and PCI devices. Without a profile the registry
// alone adds to it.
std::vector<BUS_ID> BusesOfMachine(const MachineProfile* profile, const MachineRegistry& registry) {
    if (profile != nullptr && !profile->buses.empty()) return profile->buses;
    std::vector<BUS_ID> buses{{1, 0}};
    for (const BUS_ID& bus : registry.recordedBuses) AddBus(buses, bus);
    if (profile == nullptr) return buses;
    // A board on the default buses (Isa 0 and Eisa 0, one port space) is searched for on Isa 0 alone: searched
    // on both, it would be found twice.
    for (const BoardEntry& board : profile->hardware.boards)
        for (uint32_t i = 0; i < board.board.buses.count; ++i)
            AddBus(buses, BUS_ID{board.board.buses.buses[i].interfaceType, board.board.buses.buses[i].busNumber});
    for (const PciEntry& device : profile->hardware.pciDevices) AddBus(buses, BUS_ID{static_cast<uint32_t>(INTERFACE_PCI), device.bus});
    return buses;
}

// The name for prose: type 5, number 0 gives "PCI bus 0". A family outside the map falls back to
// the interface type's own name.
std::string BusName(const BUS_ID& bus) {
    static const std::map<uint32_t, std::string> families{{1, "ISA"}, {2, "EISA"}, {3, "Micro Channel"}, {5, "PCI"}};
    const auto family = families.find(bus.interfaceType);
    return (family == families.end() ? InterfaceTypeName(bus.interfaceType) : family->second) + " bus " +
           std::to_string(bus.number);
}

// The short form, used in call texts and lists; it takes the interface type's name and not the
// prose name of BusName.
std::string BusLabel(const BUS_ID& bus) { return InterfaceTypeName(bus.interfaceType) + std::string(" ") + std::to_string(bus.number); }

Json BusJson(const BUS_ID& bus) {
    return Json{{"interface", InterfaceTypeName(bus.interfaceType)}, {"interfaceType", bus.interfaceType}, {"number", bus.number}};
}

// Reads FAMILY:NUMBER without regard to case, so "PCI:1" gives interface type 5, number 1. On
// failure it answers false and leaves *bus untouched.
bool ParseBus(const std::string& text, BUS_ID* bus) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    std::string family = text.substr(0, colon);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char may hold.
    for (char& c : family) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    static const std::map<std::string, uint32_t> families{{"isa", 1}, {"eisa", 2}, {"microchannel", 3},
                                                          {"mca", 3}, {"pcibus", 5}, {"pci", 5}};
    const auto found = families.find(family);
    const std::optional<uint32_t> number = ParseNumber(text.substr(colon + 1));
    if (found == families.end() || !number) return false;
    *bus = BUS_ID{found->second, *number};
    return true;
}

// Where the adapter sits, by I/O base or slot, whichever the configuration names first. Empty when
// neither is there or its text is not a number.
std::optional<uint32_t> FoundAdapter::Location() const {
    for (const ConfigValue& v : configuration)
        if (v.name == "IOLOCATION" || v.name == "SLOTNUMBER") return v.value;
    return std::nullopt;
}

// Walks the name and value pairs up to the empty name that ends the list. The list must be closed
// by that extra null, as no length is passed to stop at.
std::vector<ConfigValue> SplitConfiguration(const char16_t* list, const CatalogueType* type) {
    std::vector<ConfigValue> values;
    while (*list != 0) {
        ConfigValue value;
        value.name = Narrow(list);
        // The narrowed length is used to step through the wide text, so Narrow has to give one
        // char for each char16_t; otherwise the walk would lose its place.
        list += value.name.size() + 1;
        // A name followed by an empty value ends the reading, and that name is dropped.
        if (*list == 0) break;
        value.text = Narrow(list);
        list += value.text.size() + 1;
        value.value = ParseNumber(value.text);
        // Only the names in MAY_BE_UNKNOWN get this reading. The same number under another name
        // stays an ordinary known value.
        if (value.value == NO_VALUE && MayBeUnknown(value.name)) {
            value.known = false;
            const ParameterRange* range = type ? type->Parameter(value.name) : nullptr;
            // Without a type, or if the library gave no range for the parameter, chosen stays
            // empty and the caller falls back to the reported text.
            if (range != nullptr && range->result == NO_ERROR_RESULT && !range->values.empty()) {
                value.legalValues = range->values;
                value.chosen = range->values.front();
            }
        }
        values.push_back(value);
    }
    return values;
}

namespace {

// "1,234".
std::string WithThousands(uint64_t n) {
    // Inserts from the right, so positions still to come do not shift. 1234567 becomes 1234,567
    // and then 1,234,567; up to three digits stay as they are.
    std::string digits = std::to_string(n);
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

}  // namespace

// The export's name is left out when it is empty, which keeps the sentence whole if the call fell
// in no known export.
std::string LeftRecording::Text() const {
    return "the library left the recording at call " + WithThousands(call) + (inExport.empty() ? "" : ", in " + inExport) +
           ": " + did + ", " + recorded + "; every hardware call from there on was answered as absent hardware answers";
}

// The order is the rule: problems first, then a left recording, and only then the adapters. A run
// that found a verified adapter but had one problem still ends with EXIT_MISBEHAVED. One verified
// adapter is enough for EXIT_FOUND.
int Detection::Status() const {
    if (!problems.empty()) return EXIT_MISBEHAVED;
    if (leftRecording) return EXIT_LEFT_RECORDING;
    const bool verified = std::any_of(adapters.begin(), adapters.end(), [](const FoundAdapter& a) { return a.verified; });
    return verified ? EXIT_FOUND : EXIT_NOTHING;
}

// Searches type by type and, within a type, bus by bus, in catalogue and bus order. With three
// types and two buses that makes six searches, each kept even if it finds nothing. The recorder
// may be null; the spans are then empty.
Detection RunDetection(const NCDETECT_EXPORTS& x, const MachineView& machine, CallRecorder* recorder) {
    Detection d;
    d.machine = machine;
    d.catalogue = ReadCatalogue(x);
    // Taken over at the start, so trouble in reading the catalogue counts towards the status like
    // trouble in a search.
    d.problems = d.catalogue.problems;
    ExportLog log(d.exports, recorder);

    for (const CatalogueType& type : d.catalogue.types) {
        for (const BUS_ID& bus : d.machine.buses) {
            Search search{type.typeNumber, bus, {}, ""};
            // The first call of a search asks for the first adapter, later ones for the next,
            // until the library fails, reports no further find or reaches the limit.
            for (int n = 0;; ++n) {
                SearchStep step;
                step.first = n == 0;
                const size_t begin = log.Begin();
                step.result = x.FirstNext(type.typeNumber, bus.interfaceType, bus.number, step.first, &step.token,
                                          &step.confidence);
                step.calls = log.End(begin,
                                     "NcDetectFirstNext(" + TypeAndBus(type.typeNumber, bus) + (step.first ? ", first)" : ", next)"),
                                     ShowResult(step.result) + ", confidence " + std::to_string(step.confidence));
                // Stored before the result is judged, so the step that ends a search is on record
                // too. It is a copy: later changes must go through search.steps.back().
                search.steps.push_back(step);
                if (step.result != NO_ERROR_RESULT) {
                    search.stopped = "the search answered " + ShowResult(step.result);
                    break;
                }
                // Confidence 0 is the ordinary end of a search. Anything between that and a find
                // also ends it, but is reported as a problem.
                if (step.confidence != CONFIDENCE_FOUND) {
                    if (step.confidence != CONFIDENCE_NONE)
                        d.problems.push_back("NcDetectFirstNext(" + TypeAndBus(type.typeNumber, bus) + ") answered confidence " +
                                             std::to_string(step.confidence) + ", neither 0 nor 100");
                    break;
                }
                // n counts from 0, so 40 adapters have been examined when this holds. The 41st
                // find is recorded as a step but not opened.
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
                // The current search is appended only after its loop, so the present size is the
                // index it will get.
                adapter.search = d.searches.size();
                ExamineAdapter(x, type, log, adapter, d.problems);
                // Must come before the push_back below, while the size is still the index of the
                // adapter about to be added.
                search.steps.back().adapter = d.adapters.size();
                d.adapters.push_back(adapter);
            }
            d.searches.push_back(search);
        }
    }
    // Done once at the end, because repeats arise between the searches of different buses.
    MarkRepeatedPcCards(d.adapters);
    return d;
}

// Explains profile hardware the detection could not have found: a board at a base no type
// examines, or a board or PCI device on a bus that was not searched. Each note begins with the
// profile's file and line, such as "name.toml:12: ".
std::vector<std::string> HardwareNoSearchFinds(const MachineProfile& profile, const Detection& d) {
    std::vector<std::string> notes;
    const auto at = [&](int line) { return profile.file + ":" + std::to_string(line) + ": "; };
    const auto searched = [&](const BUS_ID& bus) {
        return std::any_of(d.machine.buses.begin(), d.machine.buses.end(),
                           [&](const BUS_ID& b) { return b.interfaceType == bus.interfaceType && b.number == bus.number; });
    };
    std::string searchedList;
    for (const BUS_ID& bus : d.machine.buses) searchedList += (searchedList.empty() ? "" : ", ") + BusLabel(bus);
    for (const BoardEntry& entry : profile.hardware.boards) {
        const sim::BOARD& board = entry.board;
        // Maps the simulated board to the probe that would meet it. Any kind other than the first
        // two is taken as ISA_PNP.
        const ProbeKind probe = board.kind == sim::BOARD_ISA_FAMILY ? ProbeKind::ISA_FAMILY
                                : board.kind == sim::BOARD_NIMBLE16 ? ProbeKind::NIMBLE16
                                                                     : ProbeKind::ISA_PNP;
        // The bases the types that probe this kind of board examine, as the library lists them.
        std::vector<uint32_t> bases;
        std::string types;
        int typeCount = 0;
        // Gathers the bases from the catalogue the library gave, not from a list of the tool's
        // own, so the note fits the library that ran.
        for (const CatalogueType& type : d.catalogue.types) {
            const ParameterRange* location = type.Parameter("IOLOCATION");
            if (ProbeOf(type.optionName) != probe || location == nullptr) continue;
            types += (types.empty() ? "" : ", ") + type.optionName;
            ++typeCount;
            for (uint32_t base : location->values)
                if (std::find(bases.begin(), bases.end(), base) == bases.end()) bases.push_back(base);
        }
        // Sorted for the message only; the search below goes through the list one by one.
        std::sort(bases.begin(), bases.end());
        const std::string what = "the board at " + Hex(board.base);
        // If no type in the catalogue probes this kind of board there is no list of bases to show,
        // and this note is left out.
        if (!types.empty() && std::find(bases.begin(), bases.end(), board.base) == bases.end()) {
            std::string list;
            for (uint32_t base : bases) list += (list.empty() ? "" : " ") + Hex(base);
            notes.push_back(at(entry.line) + what + " stands at a base no search examines, so it is never found: " + types +
                            (typeCount == 1 ? " examines " : " examine ") + list);
        }
        // A board that names no bus answers on ISA 0 and EISA 0. One of them being searched is
        // enough for it to be found.
        const sim::BUS_SET set = board.buses.count != 0 ? board.buses : sim::BUS_SET{2, {{1, 0}, {2, 0}}};
        bool onSearchedBus = false;
        std::string boardBuses;
        for (uint32_t i = 0; i < set.count; ++i) {
            const BUS_ID bus{set.buses[i].interfaceType, set.buses[i].busNumber};
            onSearchedBus = onSearchedBus || searched(bus);
            boardBuses += (boardBuses.empty() ? "" : " and ") + BusLabel(bus);
        }
        // With buses from BusesOfMachine this arises only when the profile has its own bus list,
        // since otherwise the buses its boards name are added to the search.
        if (!onSearchedBus)
            notes.push_back(at(entry.line) + what + " answers on " + boardBuses +
                            ", which no search covers, so it is never found: the profile's [[bus]] list searches " +
                            searchedList);
    }
    for (const PciEntry& device : profile.hardware.pciDevices)
        if (!searched(BUS_ID{5, device.bus}))
            notes.push_back(at(device.line) + "the PCI device in slot " + std::to_string(device.slot) + " of PCIBus " +
                            std::to_string(device.bus) + " is never examined: the profile's [[bus]] list searches " +
                            searchedList);
    return notes;
}

// The heading shared by both reports. A verification passes false for searched, as it looks at one
// bus and searches none.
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
    // Repeats are counted so that cards can be told from finds: three adapters of which one is a
    // repeat print as "3 adapters found, 2 cards".
    const size_t repeated = static_cast<size_t>(
        std::count_if(d.adapters.begin(), d.adapters.end(), [](const FoundAdapter& a) { return a.sameCardAs.has_value(); }));
    out << "\n" << Plural(d.adapters.size(), "adapter found", "adapters found");
    if (repeated > 0) out << ", " << Plural(d.adapters.size() - repeated, "card", "cards");
    out << "\n";
    for (const FoundAdapter& a : d.adapters) {
        out << "  " << a.typeNumber << " " << std::left << std::setw(14) << a.optionName << " " << a.description << ", on "
            << BusName(a.bus) << "\n     ";
        // The results are tested in the order of the calls. After a failed open or query the later
        // fields hold nothing worth printing, so the entry ends there.
        if (a.openResult != NO_ERROR_RESULT) {
            out << " no handle: NcDetectOpenHandle answered " << ShowResult(a.openResult) << "\n";
            continue;
        }
        if (a.queryResult != NO_ERROR_RESULT) {
            out << " configuration not given: NcDetectQueryCfg answered " << ShowResult(a.queryResult) << "\n";
            continue;
        }
        PrintConfigurationText(out, a.configuration);
        out << (a.verified ? "  (verified)" : "  (verification answered " + ShowResult(a.verifyResult) + ")") << "\n";
        PrintNotKnownText(out, a.configuration, "      ");
        if (a.sameCardAs) {
            const FoundAdapter& first = d.adapters[*a.sameCardAs];
            out << "      " << SameCardText(first) << "\n";
        }
    }

    // The heading is printed with the first stopped search, and not at all when none was stopped.
    bool heading = false;
    for (const Search& s : d.searches) {
        if (s.stopped.empty()) continue;
        if (!heading) out << "\nSearches that did not run their course\n";
        heading = true;
        out << "  " << s.typeNumber << " on " << BusLabel(s.bus) << ": " << s.stopped << "\n";
    }
    for (const std::string& problem : d.problems) out << "problem: " << problem << "\n";
    if (!d.notes.empty()) out << "\nWhat no search finds\n";
    for (const std::string& note : d.notes) out << "  " << note << "\n";
    if (d.leftRecording) out << "\nLeft the recording\n  " << d.leftRecording->Text() << "\n";
}

// file is null when the machine was not read from a file; the description is then still given,
// possibly empty.
Json MachineJson(const MachineView& m) {
    Json buses = Json::array();
    for (const BUS_ID& bus : m.buses) buses.push_back(BusJson(bus));
    return Json{{"file", m.file.empty() ? Json(nullptr) : Json(m.file)},
                {"description", m.description},
                {"processors", m.processors},
                {"buses", buses}};
}

// A value whose text is not a number has a null value beside its text. legalValues and
// verifiedWith appear only for values not known.
Json ConfigurationJson(const std::vector<ConfigValue>& configuration) {
    Json values = Json::array();
    for (const ConfigValue& v : configuration) {
        Json value{{"name", v.name}, {"value", v.value ? Json(*v.value) : Json(nullptr)}, {"text", v.text}, {"known", v.known}};
        if (!v.known) {
            value["legalValues"] = v.legalValues;
            value["verifiedWith"] = v.chosen ? Json(*v.chosen) : Json(nullptr);
        }
        values.push_back(value);
    }
    return values;
}

// The adapters keep the detection's order, so sameCardAs is an index into this same array.
// searchesStopped holds only searches cut short, not those that ended normally.
Json DetectionJson(const Detection& d) {
    Json adapters = Json::array(), stopped = Json::array();
    for (const FoundAdapter& a : d.adapters) {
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
    Json doc{{"schemaVersion", JSON_SCHEMA_VERSION},
             {"machine", MachineJson(d.machine)},
             {"library", LibraryJson(d.catalogue)},
             {"adapters", adapters},
             {"cards", std::count_if(d.adapters.begin(), d.adapters.end(), [](const FoundAdapter& a) { return !a.sameCardAs; })},
             {"searchesStopped", stopped},
             {"problems", d.problems},
             {"notes", d.notes}};
    // The key is absent, not null, when the recording was followed to its end or none was
    // replayed.
    if (d.leftRecording)
        doc["leftRecording"] = {{"call", d.leftRecording->call},
                                {"export", d.leftRecording->inExport},
                                {"did", d.leftRecording->did},
                                {"recorded", d.leftRecording->recorded},
                                {"text", d.leftRecording->Text()}};
    doc["status"] = d.Status();
    return doc;
}

// As with a detection, a problem outranks the answer, even when the configuration was accepted.
int Verification::Status() const {
    if (!problems.empty()) return EXIT_MISBEHAVED;
    return Accepted() ? EXIT_FOUND : EXIT_NOTHING;
}

// Returns text only for a request that cannot be put to the library: an unknown type or a
// malformed item. A refusal by the library returns "" and is found in *v. The lists in *v are
// added to, so it should come in fresh.
std::string RunVerification(const NCDETECT_EXPORTS& x, const MachineView& machine, const VerifyRequest& request,
                            CallRecorder* recorder, Verification* v) {
    v->machine = machine;
    v->catalogue = ReadCatalogue(x);
    v->problems = v->catalogue.problems;
    v->bus = request.bus;
    // Points into v->catalogue, which must therefore stay unchanged until the end of the function.
    const CatalogueType* type = v->catalogue.Find(request.type);
    if (type == nullptr) {
        std::string known;
        for (const CatalogueType& t : v->catalogue.types) known += (known.empty() ? "" : ", ") + std::to_string(t.typeNumber) + " " + t.optionName;
        return "--verify " + request.type + ": no such adapter type; the library has " + known;
    }
    v->type = *type;
    bool multiprocessorGiven = false;
    for (const std::string& item : request.values) {
        const size_t equals = item.find('=');
        // The item is split at the first equals sign, so the value may contain others. "=5" is
        // refused for its empty name.
        if (equals == std::string::npos || equals == 0)
            return "--verify: " + item + " is not NAME=VALUE (for example IOLOCATION=0x2a20)";
        std::string name = item.substr(0, equals);
        // Names are compared and handed on in capitals, so iolocation=0x2a20 works as
        // IOLOCATION=0x2a20.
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
        // Added after the check for unknown names, so the user gets no note about a parameter they
        // did not type. Two processors give 0x1, one gives 0x0.
        v->given.push_back({"MULTIPROCESSOR", machine.processors > 1 ? "0x1" : "0x0"});
        v->multiprocessorAdded = true;
    }

    ExportLog log(v->exports, recorder);
    void* handle = nullptr;
    size_t begin = log.Begin();
    // No search has run and there is no token, so the handle is made from type and bus and not
    // opened as in ExamineAdapter.
    v->createResult = x.CreateHandle(type->typeNumber, request.bus.interfaceType, request.bus.number, &handle);
    log.End(begin, "NcDetectCreateHandle(" + TypeAndBus(type->typeNumber, request.bus) + ")", ShowResult(v->createResult));
    // The refusal is already in createResult and there is no handle to close. verifyResult is
    // never filled in on this path, so readers must look at createResult first.
    if (v->createResult != NO_ERROR_RESULT) return "";

    begin = log.Begin();
    v->verifyResult = x.VerifyCfg(handle, JoinConfiguration(v->given).c_str());
    v->verifyCalls = log.End(begin, "NcDetectVerifyCfg", ShowResult(v->verifyResult));

    char16_t configuration[CONFIG_ROOM] = {};
    begin = log.Begin();
    // Asked even after a refused verification, so that the adapter's own configuration can be set
    // beside the one given. A failure here is kept as a result and not counted as a problem.
    v->queryResult = x.QueryCfg(handle, configuration, CONFIG_ROOM);
    v->queryCalls = log.End(begin, "NcDetectQueryCfg", ShowResult(v->queryResult));
    if (v->queryResult == NO_ERROR_RESULT) v->adapterConfiguration = SplitConfiguration(configuration, type);

    begin = log.Begin();
    const uint32_t closed = x.CloseHandle(handle);
    log.End(begin, "NcDetectCloseHandle", ShowResult(closed));
    if (closed != NO_ERROR_RESULT) v->problems.push_back("NcDetectCloseHandle answered " + ShowResult(closed));
    return "";
}

void PrintVerificationText(std::ostream& out, const Verification& v) {
    PrintMachineText(out, v.machine, v.catalogue, false);
    out << "\nChecking a configuration of " << v.type.typeNumber << " " << v.type.optionName << " (" << v.type.description
        << ") on " << BusName(v.bus) << ", as the setup does\n ";
    // Shows the values as handed to the library, with names in capitals and MULTIPROCESSOR
    // included if it was added.
    for (const auto& [name, text] : v.given) out << ' ' << name << '=' << text;
    if (v.multiprocessorAdded)
        out << "  (MULTIPROCESSOR added: " << Plural(static_cast<size_t>(v.machine.processors), "processor", "processors") << ")";
    out << "\n";
    for (const std::string& note : v.notes) out << "  note: " << note << "\n";
    // createResult is tested first, because verifyResult means something only once a handle was
    // made.
    if (v.createResult != NO_ERROR_RESULT) {
        out << "  refused: NcDetectCreateHandle answered " << ShowResult(v.createResult) << "\n";
    } else if (v.verifyResult != NO_ERROR_RESULT) {
        out << "  refused: NcDetectVerifyCfg answered " << ShowResult(v.verifyResult) << "\n";
    } else {
        out << "  accepted: NcDetectVerifyCfg answered " << ShowResult(v.verifyResult) << "\n";
    }
    for (const std::string& problem : v.problems) out << "problem: " << problem << "\n";
}

// A given value that is not a number keeps its text and gets a null value. verifyResult is null
// when no handle could be made, which tells "not asked" from an answer.
Json VerificationJson(const Verification& v) {
    Json given = Json::array();
    for (const auto& [name, text] : v.given) {
        const std::optional<uint32_t> value = ParseNumber(text);
        given.push_back({{"name", name}, {"text", text}, {"value", value ? Json(*value) : Json(nullptr)}});
    }
    return Json{{"schemaVersion", JSON_SCHEMA_VERSION},
                {"machine", MachineJson(v.machine)},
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
                {"status", v.Status()}};
}
