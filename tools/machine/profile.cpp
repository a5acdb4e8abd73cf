#include "tools/machine/profile.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#define TOML_EXCEPTIONS 0
#define TOML_HEADER_ONLY 1
#include <toml++/toml.h>

namespace {

constexpr int MOST_PROCESSORS = 64;
constexpr int64_t HIGHEST_BUS = 255;

struct InterfaceName {
    const char* name;
    uint32_t type;
};
constexpr InterfaceName INTERFACE_NAMES[] = {{"Isa", 1}, {"Eisa", 2}, {"MicroChannel", 3}, {"PCIBus", 5}};

constexpr const char* BUS_DESCRIPTION_KEYS[] = {"Hardware\\Description\\System\\EisaAdapter\\",
                                                "Hardware\\Description\\System\\MultifunctionAdapter\\"};

// What a profile replaces in a machine's registry.
constexpr const char* MACHINE_DESCRIPTION_KEYS[] = {
    "Hardware\\Description\\System\\EisaAdapter",
    "Hardware\\Description\\System\\MultifunctionAdapter",
    "Hardware\\Description\\System\\PCMCIA PCCARDs",
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards",
};

bool ReadFile(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    *text = all.str();
    return true;
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

class ProfileReader {
public:
    ProfileReader(MachineProfile& p, RegFileProblem& r) : profile(p), problem(r) {}

    bool Read(const std::string& text) {
        // The TOML library misbehaves on control characters and on some beyond ASCII; a profile needs
        // neither (an export with such names goes in a side file, which is not read as TOML).
        int line = 1;
        for (unsigned char c : text) {
            if (c == '\n') ++line;
            if (c >= 0x80) return Fail(line, "a machine profile is ASCII text; put registry data beyond ASCII in a side file");
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
                return Fail(line, "a machine profile holds no control characters (found byte " + std::to_string(c) + ")");
        }
        toml::parse_result parsed = toml::parse(text, profile.file);
        if (!parsed) return Fail(static_cast<int>(parsed.error().source().begin.line), std::string(parsed.error().description()));
        const toml::table& root = parsed.table();
        for (const auto& [key, node] : root) {
            const std::string name(key.str());
            const bool ok = name == "description"  ? ReadDescription(node)
                            : name == "processors" ? ReadProcessors(node)
                            : name == "bus"        ? ReadBuses(node)
                            : name == "registry"   ? ReadRegistry(node, text)
                                                   : Fail(node, "unknown setting '" + name + "'");
            if (!ok) return false;
        }
        return true;
    }

private:
    bool Fail(int line, const std::string& what) {
        problem = RegFileProblem{profile.file, line, what};
        return false;
    }
    bool Fail(const toml::node& node, const std::string& what) { return Fail(static_cast<int>(node.source().begin.line), what); }

    bool ReadDescription(const toml::node& node) {
        if (!node.is_string()) return Fail(node, "description must be a string");
        profile.description = *node.value<std::string>();
        return true;
    }

    bool ReadProcessors(const toml::node& node) {
        const auto count = node.value<int64_t>();
        if (!node.is_integer() || *count < 1 || *count > MOST_PROCESSORS)
            return Fail(node, "processors must be a whole number from 1 to " + std::to_string(MOST_PROCESSORS));
        profile.processors = static_cast<int>(*count);
        return true;
    }

    bool ReadBuses(const toml::node& node) {
        const toml::array* buses = node.as_array();
        if (buses == nullptr || !buses->is_array_of_tables()) return Fail(node, "bus must be written as [[bus]] tables");
        for (const toml::node& entry : *buses) {
            const toml::table& bus = *entry.as_table();
            BUS_ID id{0, 0};
            for (const auto& [key, value] : bus) {
                const std::string name(key.str());
                if (name == "interface") {
                    const std::string type = value.value_or(std::string());
                    const auto known = std::find_if(std::begin(INTERFACE_NAMES), std::end(INTERFACE_NAMES),
                                                    [&](const InterfaceName& n) { return type == n.name; });
                    if (known == std::end(INTERFACE_NAMES))
                        return Fail(value, "bus interface must be Isa, Eisa, MicroChannel or PCIBus");
                    id.interfaceType = known->type;
                } else if (name == "number") {
                    const auto number = value.value<int64_t>();
                    if (!value.is_integer() || *number < 0 || *number > HIGHEST_BUS)
                        return Fail(value, "bus number must be a whole number from 0 to " + std::to_string(HIGHEST_BUS));
                    id.number = static_cast<uint32_t>(*number);
                } else {
                    return Fail(value, "unknown bus setting '" + name + "'");
                }
            }
            if (id.interfaceType == 0) return Fail(entry, "a bus needs its interface");
            profile.buses.push_back(id);
        }
        return true;
    }

    bool ReadRegistry(const toml::node& node, const std::string& profileText) {
        const toml::table* registry = node.as_table();
        if (registry == nullptr) return Fail(node, "registry must be a table with export or file");
        const toml::node* inline_export = registry->get("export");
        const toml::node* file = registry->get("file");
        for (const auto& [key, value] : *registry)
            if (key.str() != "export" && key.str() != "file")
                return Fail(value, "unknown registry setting '" + std::string(key.str()) + "'");
        if ((inline_export == nullptr) == (file == nullptr)) return Fail(node, "registry needs either export or file");

        if (inline_export != nullptr) {
            if (!inline_export->is_string()) return Fail(*inline_export, "registry export must be a string");
            return ParseExport(*inline_export->value<std::string>(), profile.file, FirstLineOf(*inline_export, profileText));
        }
        if (!file->is_string()) return Fail(*file, "registry file must be a string");
        const std::string path = DirectoryOf(profile.file) + *file->value<std::string>();
        std::string text;
        if (!ReadFile(path, &text)) return Fail(*file, "cannot read the registry file " + path);
        return ParseExport(text, path, 1);
    }

    // A multi-line string's text starts on the line after its opening quotes when nothing follows them.
    static int FirstLineOf(const toml::node& node, const std::string& profileText) {
        const toml::source_position begin = node.source().begin;
        std::istringstream lines(profileText);
        std::string text;
        for (uint32_t i = 0; i < begin.line; ++i) std::getline(lines, text);
        const size_t afterQuotes = static_cast<size_t>(begin.column) - 1 + 3;
        const bool nothingAfter = afterQuotes >= text.size() || text.find_first_not_of(" \t\r", afterQuotes) == std::string::npos;
        return static_cast<int>(begin.line) + (nothingAfter ? 1 : 0);
    }

    bool ParseExport(const std::string& text, const std::string& file, int firstLine) {
        return ParseRegFile(text, file, firstLine, &profile.registry, &problem);
    }

    MachineProfile& profile;
    RegFileProblem& problem;
};

uint32_t Le32At(const Bytes& data, size_t offset) {
    return static_cast<uint32_t>(data[offset]) | static_cast<uint32_t>(data[offset + 1]) << 8 |
           static_cast<uint32_t>(data[offset + 2]) << 16 | static_cast<uint32_t>(data[offset + 3]) << 24;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) { return tolower(a) == tolower(b); });
}

bool EqualsNoCase(const std::string& a, const std::string& b) { return a.size() == b.size() && StartsWithNoCase(a, b); }

}  // namespace

bool LoadMachineProfile(const std::string& path, MachineProfile* profile, RegFileProblem* problem) {
    std::string text;
    if (!ReadFile(path, &text)) {
        *profile = MachineProfile{};
        profile->file = path;
        *problem = RegFileProblem{path, 0, "cannot read the machine profile"};
        return false;
    }
    return ParseMachineProfile(text, path, profile, problem);
}

bool ParseMachineProfile(const std::string& text, const std::string& path, MachineProfile* profile,
                         RegFileProblem* problem) {
    *profile = MachineProfile{};
    profile->file = path;
    ProfileReader reader(*profile, *problem);
    if (reader.Read(text)) return true;
    const std::string file = profile->file;
    *profile = MachineProfile{};
    profile->file = file;
    return false;
}

void ClearMachineDescription(RegistryWriter& registry) {
    for (const char* key : MACHINE_DESCRIPTION_KEYS) registry.DeleteTree(key);
}

void ApplyMachineProfile(const MachineProfile& profile, RegistryWriter& registry) {
    ClearMachineDescription(registry);
    ApplyRegOperations(profile.registry, registry);
    registry.SetProcessorCount(profile.processors);
}

std::vector<BUS_ID> BusesToSearch(const MachineProfile& profile) {
    if (!profile.buses.empty()) return profile.buses;
    std::vector<BUS_ID> buses{{1, 0}};
    for (const RegOperation& op : profile.registry) {
        if (op.kind != RegOperation::SET_VALUE || !EqualsNoCase(op.name, "Configuration Data") || op.data.size() < 8)
            continue;
        for (const char* family : BUS_DESCRIPTION_KEYS) {
            if (!StartsWithNoCase(op.key, family)) continue;
            const BUS_ID bus{Le32At(op.data, 0), Le32At(op.data, 4)};
            const bool known = std::any_of(buses.begin(), buses.end(), [&](const BUS_ID& b) {
                return b.interfaceType == bus.interfaceType && b.number == bus.number;
            });
            if (!known) buses.push_back(bus);
        }
    }
    return buses;
}

const char* InterfaceTypeName(uint32_t interfaceType) {
    for (const InterfaceName& n : INTERFACE_NAMES)
        if (n.type == interfaceType) return n.name;
    return "unknown bus";
}
