// The whole tool on whatever a person hands it: a machine profile, a registry side file beside it (REGEDIT4 of
// any single-byte text, UTF-16 as the registry editor saves it, names beyond ASCII and bytes that are no
// UTF-8), or a recording. ncdetect runs through its own entry (RunNcdetect, the host platform, the machine
// written into the simulated registry) in every output mode, and every output must hold:
//
// - no run ends in an internal error (status 5), and every status is one --help lists;
// - a refused profile gives one JSON error object, whose `file` and `line` are there when the message names
//   them ("m.toml:7: ...");
// - `--json` and `--explain --json` parse back (the JSON is UTF-8, whatever the registry's names hold), and
//   the plain detection's adapters are those of the explained one;
// - the text report is UTF-8 without control characters but the tab and the line end, and names every
//   network card of the registry as ReadableText shows it;
// - the `--html` page is well formed (every tag known and closed in order, every '&' a reference, no '<' in
//   an attribute), and holds every network card's names and the description escaped;
// - the `--record` recording reads back: replayed, it gives the same detection and explanation, and recorded
//   again, the same recording (its header's time and source aside).
//
// The input is the profile, then optionally a line "#--reg--" and the bytes of the side file m.reg.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ncdetect/cli.h"
#include "ncdetect/host_platform.h"
#include "report/machine_page.h"
#include "setup/detection.h"
#include "sim/hardware.h"
#include "sim/sim.h"
#include "text/json.h"
#include "text/utf8.h"

// No allocation stacks while fuzzing (most of an input's time is the tool's allocations, and each would
// unwind and store its stack); a report still tells what went wrong and where, and run_fuzzer.sh runs a
// failing input again with whole stacks. The quarantine stays, so that a block freed is not soon reused.
extern "C" const char* __asan_default_options() { return "malloc_context_size=0:quarantine_size_mb=16"; }

namespace {

constexpr std::string_view SIDE_FILE_MARK = "\n#--reg--\n";

[[noreturn]] void Fail(const std::string& what, const std::string& detail = "") {
    fprintf(stderr, "ncdetect_outputs_fuzz: %s\n%s\n", what.c_str(), detail.substr(0, 4000).c_str());
    abort();
}

void Require(bool holds, const std::string& what, const std::string& detail = "") {
    if (!holds) Fail(what, detail);
}

// The checks made at every byte of an output build their message only when they fail.
#define REQUIRE_AT_EACH(holds, what, detail) \
    do {                                     \
        if (!(holds)) Fail(what, detail);    \
    } while (0)

struct Run {
    int status = -1;
    std::string out, err;
};

Run Ncdetect(const std::vector<std::string>& args) {
    HostPlatform platform;
    std::ostringstream out, err;
    Run run;
    run.status = RunNcdetect(args, platform, out, err);
    run.out = out.str();
    run.err = err.str();
    Require(run.status >= EXIT_FOUND && run.status <= EXIT_LEFT_RECORDING, "ncdetect ended with status " + std::to_string(run.status),
            run.err);
    return run;
}

Json Parsed(const Run& run, const char* what) {
    try {
        return Json::parse(run.out);
    } catch (const std::exception& e) {
        Fail(std::string(what) + " does not parse back: " + e.what(), run.out);
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

const char* const FILES[] = {"m.toml", "m.reg", "page.html", "rec.toml", "again.toml"};

// The folder the inputs are written into, made once per process and removed when it ends.
const std::string& Folder() {
    static const std::string folder = [] {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/ncdetect-outputs-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) Fail("no temporary folder in " + pattern);
        return pattern;
    }();
    static const bool removedAtExit = atexit([] {
        for (const char* file : FILES) unlink((Folder() + "/" + file).c_str());
        rmdir(Folder().c_str());
    }) == 0;
    (void)removedAtExit;
    return folder;
}

// "m.toml:7: ..." names the file and line 7; "m.toml: ..." the whole file.
void CheckError(const Run& run, const std::string& profile) {
    const Json doc = Parsed(run, "the error object");
    Require(doc.contains("error") && doc["error"].is_object(), "a refusal without an error object", run.out);
    const Json& error = doc["error"];
    Require(error["status"] == EXIT_USAGE, "the error object's status is not 2", run.out);
    const std::string message = error["message"].get<std::string>();
    Require(run.err.find(ReadableText(message)) != std::string::npos, "stderr does not carry the error's message", run.err);
    if (error["kind"] != "profile") return;
    for (const std::string& file : {profile, Folder() + "/m.reg"}) {
        if (!message.starts_with(file + ":")) continue;
        Require(error.contains("file") && error["file"] == file, "the message names " + file + " and the error object does not", run.out);
        const char* after = message.c_str() + file.size() + 1;
        if (*after >= '1' && *after <= '9') {
            const int line = atoi(after);
            Require(error.contains("line") && error["line"] == line,
                    "the message names line " + std::to_string(line) + " and the error object does not", run.out);
        }
    }
}

void CheckReadable(const std::string& text, const char* what) {
    Require(IsUtf8(text), std::string(what) + " is not UTF-8", text);
    for (unsigned char c : text)
        REQUIRE_AT_EACH(!((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F), std::string(what) + " holds a raw control character", text);
}

// Every tag known and closed in order, no '<' that starts no tag, every '&' a reference, attributes quoted
// and free of '<'; the style and the script are the page's own.
void CheckPage(const std::string& page) {
    CheckReadable(page, "the page");
    static const std::set<std::string> known = {"html", "head", "meta", "title", "style", "body", "header", "h1", "h2", "h3", "p",
                                                "dl", "dt", "dd", "section", "table", "caption", "thead", "tbody", "tr", "th", "td",
                                                "a", "small", "svg", "rect", "ul", "li", "span", "br", "script", "div", "abbr", "code"};
    static const std::set<std::string> empty = {"meta", "br", "rect"};
    std::vector<std::string> open;
    size_t at = page.find("<html");
    Require(page.starts_with("<!DOCTYPE html>\n") && at != std::string::npos, "the page does not start as a page");
    while (at < page.size()) {
        const char c = page[at];
        if (c == '&') {
            const size_t end = page.find(';', at);
            const std::string reference = page.substr(at, end == std::string::npos ? 12 : end - at + 1);
            const bool good = reference == "&amp;" || reference == "&lt;" || reference == "&gt;" || reference == "&quot;" ||
                              reference == "&#39;" || (reference.starts_with("&#") && reference.size() <= 9);
            REQUIRE_AT_EACH(good, "a bare '&' in the page", page.substr(at > 200 ? at - 200 : 0, 400));
            ++at;
            continue;
        }
        if (c != '<') {
            ++at;
            continue;
        }
        const bool closing = at + 1 < page.size() && page[at + 1] == '/';
        size_t name = at + (closing ? 2 : 1), end = name;
        while (end < page.size() && (isalnum(static_cast<unsigned char>(page[end])) != 0)) ++end;
        const std::string tag = page.substr(name, end - name);
        REQUIRE_AT_EACH(known.count(tag) == 1, "a '<' that starts no tag of the page's: <" + tag, page.substr(at > 200 ? at - 200 : 0, 400));
        // The attributes, each value quoted, up to the tag's end.
        bool quoted = false, selfClosing = false;
        for (; end < page.size(); ++end) {
            if (page[end] == '"') quoted = !quoted;
            else if (quoted) REQUIRE_AT_EACH(page[end] != '<', "a '<' inside an attribute", page.substr(at, 400));
            else if (page[end] == '>') break;
        }
        REQUIRE_AT_EACH(end < page.size(), "a tag that does not end", page.substr(at, 400));
        selfClosing = page[end - 1] == '/';
        at = end + 1;
        if (closing) {
            REQUIRE_AT_EACH(!open.empty() && open.back() == tag, "</" + tag + "> closes " + (open.empty() ? "nothing" : "<" + open.back() + ">"),
                            page.substr(at > 300 ? at - 300 : 0, 400));
            open.pop_back();
        } else if (!selfClosing && empty.count(tag) == 0) {
            open.push_back(tag);
            // The style sheet and the script are ncdetect's own text: skipped to their end.
            if (tag == "style" || tag == "script") {
                const size_t close = page.find("</" + tag + ">", at);
                REQUIRE_AT_EACH(close != std::string::npos, "an unclosed <" + tag + ">", "");
                at = close;
            }
        }
    }
    Require(open.empty(), "the page leaves <" + (open.empty() ? std::string() : open.back()) + "> open");
}

// The recording's text without what tells one recording of a machine from another: when and from what.
std::string WithoutItsMaking(const std::string& recording) {
    std::istringstream lines(recording);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (!line.starts_with("made = ") && !line.starts_with("from = ")) kept += line + "\n";
    return kept;
}

// The simulated machine emptied, its call log with it: a plain reset keeps the log's registry calls in a block
// of their own, so that an input would end with more blocks than it began with and be run again for a leak.
void EmptyMachine() {
    sim::ClearCallLog();
    sim::Reset();
}

// What a detection found and explained, without the machine's file name.
Json Found(Json doc) {
    doc["machine"].erase("file");
    doc.erase("notes");  // they name the profile's file and line
    return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t mark = input.find(SIDE_FILE_MARK);
    const std::string profile = Folder() + "/m.toml", sideFile = Folder() + "/m.reg";
    const std::string page = Folder() + "/page.html", recording = Folder() + "/rec.toml", again = Folder() + "/again.toml";
    WriteFile(profile, input.substr(0, mark));
    if (mark != std::string_view::npos) WriteFile(sideFile, input.substr(mark + SIDE_FILE_MARK.size()));
    else unlink(sideFile.c_str());
    unlink(page.c_str());
    unlink(recording.c_str());

    // The explained detection as data, its page and its recording at once.
    Run explained = Ncdetect({"--machine", profile, "--explain", "--json", "--html", page, "--record", recording});
    // A registry name that is not UTF-8 (a single-byte export's) cannot stand in a recording, which is UTF-8 text:
    // --record refuses it, saying why, and writes nothing; the rest is checked without it.
    bool recordable = true;
    if (explained.status == EXIT_USAGE && explained.err.find("cannot write the recording " + recording + ": ") != std::string::npos) {
        Require(explained.err.find("not UTF-8") != std::string::npos, "--record refuses a machine for another reason", explained.err);
        recordable = false;
        unlink(page.c_str());
        explained = Ncdetect({"--machine", profile, "--explain", "--json", "--html", page});
    }
    if (explained.status == EXIT_USAGE) {
        CheckError(explained, profile);
        const Run text = Ncdetect({"--machine", profile});
        Require(text.status == EXIT_USAGE && text.out.empty(), "the text run does not refuse what the JSON run refuses", text.out);
        EmptyMachine();
        return 0;
    }
    const Json doc = Parsed(explained, "--explain --json");
    Require(doc["status"] == explained.status, "the document's status is not the exit status", explained.out);

    const Run plain = Ncdetect({"--machine", profile, "--json"});
    Require(plain.status == explained.status, "--json ends otherwise than --explain --json", plain.err);
    const Json plainDoc = Parsed(plain, "--json");
    Require(plainDoc["adapters"] == doc["adapters"], "--json finds otherwise than --explain --json", plain.out);

    const Run text = Ncdetect({"--machine", profile, "--explain", "--trace"});
    Require(text.status == explained.status, "the text report ends otherwise than the JSON", text.err);
    CheckReadable(text.out, "the text report");
    const std::string pageText = ReadFile(page);
    CheckPage(pageText);
    const std::string description = doc["machine"]["description"].get<std::string>();
    Require(pageText.find(HtmlEscape(description)) != std::string::npos, "the page does not hold the description, escaped");
    for (const Json& card : doc["explanation"]["networkCards"])
        for (const char* field : {"card", "manufacturer", "service"}) {
            const std::string name = card[field].get<std::string>();
            Require(pageText.find(HtmlEscape(name)) != std::string::npos, std::string("the page does not hold a card's ") + field + ", escaped",
                    name);
            Require(text.out.find(ReadableText(name)) != std::string::npos, std::string("the text report does not show a card's ") + field,
                    name);
        }

    // The recording replayed: the same detection and explanation, and recorded again, the same recording.
    if (recordable && explained.status != EXIT_LEFT_RECORDING) {
        const std::string recorded = ReadFile(recording);
        const Run replayed = Ncdetect({"--machine", recording, "--explain", "--json", "--record", again});
        Require(replayed.status != EXIT_USAGE, "the recording does not read back: " + replayed.err, recorded);
        Require(replayed.status == explained.status, "the replay ends otherwise than the recorded run", replayed.err);
        Require(Found(Parsed(replayed, "the replay's --explain --json")) == Found(doc), "the replay explains otherwise than the recorded run",
                replayed.out);
        Require(WithoutItsMaking(ReadFile(again)) == WithoutItsMaking(recorded), "the replay records another recording", recorded);
    }
    // An input that ends with as many blocks as it began with is not run again to look for a leak.
    EmptyMachine();
    return 0;
}
