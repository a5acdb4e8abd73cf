#include "tools/ncdetect/detection.h"

#include <algorithm>
#include <iomanip>
#include <map>
#include <sstream>
#include <nlohmann/json.hpp>

namespace {

constexpr int32_t CONFIG_ROOM = 512;
// No bus holds more adapters of one type than this; a search still answering past it is reported.
constexpr int MOST_ADAPTERS_PER_SEARCH = 40;
constexpr uint32_t FOUND = 100;

const std::string NETWORK_CARDS = "software\\microsoft\\windows nt\\currentversion\\networkcards\\";
const std::string SERVICES = "system\\currentcontrolset\\services\\";
const std::string MAKER = "Orvell";

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(tolower(c)); });
    return text;
}

std::string Narrow(const char16_t* text) {
    std::string narrow;
    for (; *text != 0; ++text) narrow += *text < 0x80 ? static_cast<char>(*text) : '?';
    return narrow;
}

std::vector<ConfigValue> SplitConfiguration(const char16_t* list) {
    std::vector<ConfigValue> values;
    while (*list != 0) {
        ConfigValue value;
        value.name = Narrow(list);
        list += value.name.size() + 1;
        if (*list == 0) break;
        value.text = Narrow(list);
        list += value.text.size() + 1;
        values.push_back(value);
    }
    return values;
}

std::string Hex(uint32_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
}

std::u16string JoinConfiguration(const std::vector<ConfigValue>& values) {
    std::u16string list;
    for (const ConfigValue& v : values) {
        list.append(v.name.begin(), v.name.end());
        list += u'\0';
        list.append(v.text.begin(), v.text.end());
        list += u'\0';
    }
    list += u'\0';
    return list;
}

// The setup asks its user for what the library could not read from the adapter; ncdetect takes the first of
// the type's legal values in its place.
std::vector<ConfigValue> ChooseUnknownValues(const CatalogueType& type, std::vector<ConfigValue>& configuration) {
    std::vector<ConfigValue> chosen;
    for (ConfigValue& v : configuration) {
        if (v.text != Hex(NO_VALUE)) continue;
        const auto range = std::find_if(type.parameters.begin(), type.parameters.end(),
                                        [&](const ParameterRange& p) { return p.name == v.name; });
        if (range == type.parameters.end() || range->result != NO_ERROR_RESULT || range->values.empty()) continue;
        chosen.push_back({v.name, Hex(range->values.front())});
    }
    return chosen;
}

void ExamineAdapter(const NCDETECT_EXPORTS& x, const CatalogueType& type, FoundAdapter& adapter) {
    void* handle = nullptr;
    adapter.queryResult = x.OpenHandle(adapter.token, &handle);
    if (adapter.queryResult != NO_ERROR_RESULT) return;
    char16_t configuration[CONFIG_ROOM] = {};
    adapter.queryResult = x.QueryCfg(handle, configuration, CONFIG_ROOM);
    if (adapter.queryResult == NO_ERROR_RESULT) {
        adapter.configuration = SplitConfiguration(configuration);
        std::vector<ConfigValue> verified = adapter.configuration;
        adapter.chosen = ChooseUnknownValues(type, verified);
        for (const ConfigValue& c : adapter.chosen)
            for (ConfigValue& v : verified)
                if (v.name == c.name) v.text = c.text;
        adapter.verifyResult = x.VerifyCfg(handle, JoinConfiguration(verified).c_str());
    }
    x.CloseHandle(handle);
}

std::optional<uint32_t> Dword(const RegOperation& op) {
    if (op.data.size() < 4) return std::nullopt;
    return static_cast<uint32_t>(op.data[0]) | static_cast<uint32_t>(op.data[1]) << 8 |
           static_cast<uint32_t>(op.data[2]) << 16 | static_cast<uint32_t>(op.data[3]) << 24;
}

std::string Text(const RegOperation& op) {
    std::string text(op.data.begin(), op.data.end());
    return text.substr(0, text.find('\0'));
}

// The maker's installed cards as the profile's registry records them, with their service's parameters.
std::vector<InstalledDriver> InstalledDrivers(const std::vector<RegOperation>& registry) {
    std::map<std::string, std::map<std::string, const RegOperation*>> keys;
    for (const RegOperation& op : registry)
        if (op.kind == RegOperation::SET_VALUE) keys[Lower(op.key)][Lower(op.name)] = &op;

    std::vector<InstalledDriver> drivers;
    for (const auto& [key, values] : keys) {
        if (key.rfind(NETWORK_CARDS, 0) != 0 || key.find('\\', NETWORK_CARDS.size()) != std::string::npos) continue;
        const auto manufacturer = values.find("manufacturer");
        const auto service = values.find("servicename");
        if (manufacturer == values.end() || Text(*manufacturer->second) != MAKER || service == values.end()) continue;
        InstalledDriver driver;
        driver.card = key.substr(NETWORK_CARDS.size());
        driver.service = Text(*service->second);
        const auto parameters = keys.find(SERVICES + Lower(driver.service) + "\\parameters");
        if (parameters != keys.end()) {
            const auto& p = parameters->second;
            if (auto v = p.find("slotnumber"); v != p.end()) driver.slotNumber = Dword(*v->second);
            if (auto v = p.find("iolocation"); v != p.end()) driver.ioLocation = Dword(*v->second);
            if (auto v = p.find("busnumber"); v != p.end()) driver.busNumber = Dword(*v->second);
        }
        drivers.push_back(driver);
    }
    return drivers;
}

// The bus families as people write them; profiles and JSON use the platform's names (Isa, PCIBus).
std::string BusName(const BUS_ID& bus) {
    static const std::map<uint32_t, std::string> families{{1, "ISA"}, {2, "EISA"}, {3, "Micro Channel"}, {5, "PCI"}};
    const auto family = families.find(bus.interfaceType);
    return (family == families.end() ? InterfaceTypeName(bus.interfaceType) : family->second) + " bus " +
           std::to_string(bus.number);
}

std::string Optional(const char* name, const std::optional<uint32_t>& value, bool hex) {
    if (!value) return "";
    return std::string(" ") + name + " " + (hex ? Hex(*value) : std::to_string(*value));
}

}  // namespace

Detection RunDetection(const NCDETECT_EXPORTS& x, const MachineProfile& profile) {
    Detection d;
    d.machineFile = profile.file;
    d.machineDescription = profile.description;
    d.processors = profile.processors;
    d.buses = BusesToSearch(profile);
    d.catalogue = ReadCatalogue(x);
    d.installed = InstalledDrivers(profile.registry);

    for (const CatalogueType& type : d.catalogue.types) {
        for (const BUS_ID& bus : d.buses) {
            for (int n = 0;; ++n) {
                uint32_t token = 0, confidence = 0;
                const uint32_t result = x.FirstNext(type.typeNumber, bus.interfaceType, bus.number, n == 0, &token, &confidence);
                if (result != NO_ERROR_RESULT) {
                    d.notes.push_back({type.typeNumber, bus, "the search answered " + std::to_string(result)});
                    break;
                }
                if (confidence != FOUND) break;
                if (n == MOST_ADAPTERS_PER_SEARCH) {
                    d.notes.push_back({type.typeNumber, bus, "the search was still finding adapters after " +
                                                                  std::to_string(n) + "; stopped"});
                    break;
                }
                FoundAdapter adapter{type.typeNumber, type.optionName, type.description, bus, token, 0, 0, {}, {}};
                ExamineAdapter(x, type, adapter);
                d.adapters.push_back(adapter);
            }
        }
    }
    return d;
}

void PrintDetectionText(std::ostream& out, const Detection& d) {
    out << "Machine " << (d.machineFile.empty() ? "(empty)" : d.machineFile);
    if (!d.machineDescription.empty()) out << ": " << d.machineDescription;
    out << "\n  " << d.processors << (d.processors == 1 ? " processor" : " processors") << "; buses searched:";
    for (const BUS_ID& bus : d.buses) out << ' ' << InterfaceTypeName(bus.interfaceType) << ' ' << bus.number;
    out << "\n  OrvNcDet " << d.catalogue.libraryId << ", interface " << d.catalogue.interfaceVersion << ", "
        << d.catalogue.types.size() << " adapter types\n";

    out << "\n" << d.adapters.size() << (d.adapters.size() == 1 ? " adapter found" : " adapters found") << "\n";
    for (const FoundAdapter& a : d.adapters) {
        out << "  " << a.typeNumber << " " << std::left << std::setw(14) << a.optionName << " " << a.description << ", on "
            << BusName(a.bus) << "\n     ";
        if (a.queryResult != NO_ERROR_RESULT) {
            out << " configuration not given: answered " << a.queryResult << "\n";
            continue;
        }
        for (const ConfigValue& v : a.configuration) out << ' ' << v.name << ' ' << v.text;
        std::string with;
        for (const ConfigValue& c : a.chosen) with += (with.empty() ? " with " : " ") + c.name + " " + c.text;
        if (!with.empty()) with += " for " + Hex(NO_VALUE);
        out << (a.verifyResult == NO_ERROR_RESULT ? "  (verified" : "  (verification answered " + std::to_string(a.verifyResult))
            << with << ")\n";
    }

    if (!d.installed.empty()) {
        out << "\nInstalled drivers of the maker (every search passes over their places)\n";
        for (const InstalledDriver& i : d.installed)
            out << "  card " << i.card << ", service " << i.service << ":" << Optional("SlotNumber", i.slotNumber, false)
                << Optional("IoLocation", i.ioLocation, true) << Optional("BusNumber", i.busNumber, false) << "\n";
    }
    if (!d.notes.empty()) {
        // One line per type and answer, naming every bus that gave it.
        out << "\nSearches that did not run their course\n";
        std::vector<std::pair<std::string, std::vector<std::string>>> grouped;
        for (const SearchNote& n : d.notes) {
            const std::string head = std::to_string(n.typeNumber) + ": " + n.what;
            auto group = std::find_if(grouped.begin(), grouped.end(), [&](const auto& g) { return g.first == head; });
            if (group == grouped.end()) group = grouped.insert(grouped.end(), {head, {}});
            group->second.push_back(InterfaceTypeName(n.bus.interfaceType) + std::string(" ") + std::to_string(n.bus.number));
        }
        for (const auto& [head, buses] : grouped) {
            out << "  " << head << ", on";
            for (size_t i = 0; i < buses.size(); ++i) out << (i ? ", " : " ") << buses[i];
            out << "\n";
        }
    }
    for (const std::string& problem : d.catalogue.problems) out << "problem: " << problem << "\n";
}

void PrintDetectionJson(std::ostream& out, const Detection& d) {
    using json = nlohmann::ordered_json;
    const auto busJson = [](const BUS_ID& bus) { return json{{"interface", InterfaceTypeName(bus.interfaceType)}, {"number", bus.number}}; };
    json buses = json::array(), adapters = json::array(), notes = json::array(), installed = json::array();
    for (const BUS_ID& bus : d.buses) buses.push_back(busJson(bus));
    for (const FoundAdapter& a : d.adapters) {
        json configuration = json::object();
        for (const ConfigValue& v : a.configuration) configuration[v.name] = v.text;
        json chosen = json::object();
        for (const ConfigValue& c : a.chosen) chosen[c.name] = c.text;
        adapters.push_back({{"type", a.typeNumber}, {"option", a.optionName}, {"bus", busJson(a.bus)}, {"token", a.token},
                            {"queryResult", a.queryResult}, {"verifyResult", a.verifyResult}, {"configuration", configuration},
                            {"verifiedWith", chosen}});
    }
    for (const SearchNote& n : d.notes) notes.push_back({{"type", n.typeNumber}, {"bus", busJson(n.bus)}, {"what", n.what}});
    for (const InstalledDriver& i : d.installed) {
        json driver{{"card", i.card}, {"service", i.service}};
        if (i.slotNumber) driver["slotNumber"] = *i.slotNumber;
        if (i.ioLocation) driver["ioLocation"] = *i.ioLocation;
        if (i.busNumber) driver["busNumber"] = *i.busNumber;
        installed.push_back(driver);
    }
    const json doc{{"machine", d.machineFile},
                   {"description", d.machineDescription},
                   {"processors", d.processors},
                   {"buses", buses},
                   {"libraryId", d.catalogue.libraryId},
                   {"adapters", adapters},
                   {"installedDrivers", installed},
                   {"notes", notes},
                   {"problems", d.catalogue.problems}};
    out << doc.dump(2) << "\n";
}
