// Runs the whole ncdetect tool on a small simulated machine, as a person runs it: a profile file for the
// hardware, and registry contents the test writes on top in the platform's layouts.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "machine/registry_layout.h"
#include "testkit/checked_json.h"
#include "testkit/temporary_folder.h"
#include "machine/sim_registry_writer.h"
#include "ncdetect/compare.h"
#include "ncdetect/host_platform.h"
#include "ncdetect/tool_facts.h"
#include "report/setup_report.h"

using RegistryFixture = std::function<void(RegistryWriter&)>;

// The host platform, with the test's registry written after the profile's.
class FixturePlatform : public HostPlatform {
public:
    RegistryFixture registry;
    std::function<void(NCDETECT_EXPORTS&)> doctor;  // changes the exports, to play a library that misbehaves

    RegFileProblem WriteMachine(const MachineProfile* profile) override {
        const RegFileProblem wrong = HostPlatform::WriteMachine(profile);
        SimRegistryWriter writer;
        if (registry) registry(writer);
        return wrong;
    }

    std::string Load(const std::string& dll) override {
        const std::string wrong = HostPlatform::Load(dll);
        doctored = HostPlatform::Exports();
        if (doctor) doctor(doctored);
        return wrong;
    }

    const NCDETECT_EXPORTS& Exports() const override { return doctored; }

private:
    NCDETECT_EXPORTS doctored{};
};

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;

    // The JSON the tool printed, read with checks; text that is no JSON is a failure, and an empty document.
    JsonRead Doc() const {
        Json doc = Json::parse(out, nullptr, false);
        if (doc.is_discarded()) {
            ADD_FAILURE() << "ncdetect printed no JSON: " << out.substr(0, 2000) << err.substr(0, 2000);
            return JsonRead(Json::object());
        }
        return JsonRead(std::move(doc));
    }
};

// Whether `doc` holds an array `key` with an entry at `index`, to stop a test that goes on to read it.
inline testing::AssertionResult HasEntry(const JsonRead& doc, const char* key, size_t index) {
    const Json& value = doc.json();
    if (value.is_object() && value.contains(key) && value.at(key).is_array() && index < value.at(key).size())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "no " << key << "[" << index << "] in " << doc.dump().substr(0, 2000);
}

// A profile file that lives as long as the test, in a temporary folder of its own; its name is its own too, so
// that an output that names it names this one.
class ProfileFile {
    TemporaryFolder folder;

public:
    explicit ProfileFile(const std::string& text) {
        std::string pattern = folder.File("ncdetect-test-XXXXXX");
        const int fd = mkstemp(pattern.data());
        if (fd < 0) ADD_FAILURE() << "cannot make a profile file from " << pattern;
        else close(fd);
        path = pattern;
        std::ofstream(path) << text;
    }
    std::string path;
};

inline ToolRun RunTool(const std::vector<std::string>& args, const RegistryFixture& registry = {},
                       const std::function<void(NCDETECT_EXPORTS&)>& doctor = {}) {
    FixturePlatform platform;
    platform.registry = registry;
    platform.doctor = doctor;
    std::ostringstream out, err;
    ToolRun run;
    run.status = RunNcdetect(args, platform, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// The tool on a machine profile, with more options.
inline ToolRun RunMachine(const std::string& profile, std::vector<std::string> args, const RegistryFixture& registry = {}) {
    const ProfileFile file(profile);
    args.insert(args.begin(), {"--machine", file.path});
    return RunTool(args, registry);
}

// `ncdetect --compare ...` with each build loaded through a platform of the test's own, which may doctor what a
// build's library answers.
template <typename Platform>
ToolRun RunCompareWith(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    ToolRun run;
    run.status = RunCompare(args, [] { return std::unique_ptr<ToolPlatform>(new Platform); }, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// The explanation's search of a type on a bus ("Isa", 0).
inline JsonRead SearchOf(const JsonRead& doc, int type, const std::string& interface, uint32_t bus) {
    for (const JsonRead s : doc["explanation"]["searches"])
        if (s["type"] == type && s["bus"]["interface"] == interface && s["bus"]["number"] == bus) return s;
    ADD_FAILURE() << "no search of " << type << " on " << interface << " " << bus;
    return JsonRead(Json::object());
}

inline JsonRead PlaceOf(const JsonRead& search, const std::string& place) {
    for (const JsonRead p : search["places"])
        if (p["place"] == place) return p;
    ADD_FAILURE() << "no place " << place << " in " << search.dump();
    return JsonRead(Json{{"why", ""}, {"outcome", ""}});
}

// What the explanation says of one place of one search.
inline std::string WhyAt(const ToolRun& run, int type, const std::string& interface, uint32_t bus, const std::string& place) {
    return PlaceOf(SearchOf(run.Doc(), type, interface, bus), place)["why"].get<std::string>();
}
