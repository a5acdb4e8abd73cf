// Every output holds on every input, and errors name where: text from the machine's registry that is no UTF-8
// comes out mended in the JSON, the text and the page; every profile error the reader and the hardware's
// set-up give has its file and line in the JSON and "file:line:" in the text; an internal error has a status
// of its own; the registry editor's whole-HKLM export loads as saved, its processors included.
#include <gtest/gtest.h>

#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "report/machine_page.h"
#include "testkit/ncdetect_run.h"
#include "testkit/temporary_folder.h"
#include "text/utf8.h"

namespace {

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A folder of its own for a profile and the files beside it, removed with them.
class Folder : public TemporaryFolder {
public:
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string file = File(name);
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(File(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string Name(const std::string& name) const { return File(name); }
};

// ASCII text as UTF-16 with its byte-order mark, as the registry editor saves an export.
std::string Utf16(const std::string& ascii) {
    std::string bytes = "\xFF\xFE";
    for (char c : ascii) bytes += {c, '\0'};
    return bytes;
}

const std::string NETWORK_CARDS = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\\";

TEST(EveryOutput, BytesThatAreNoUtf8AreReadAsWindows1252AndControlsShown) {
    struct Case {
        std::string raw, mended, readable;
    };
    const Case cases[] = {
        {"Caf\xE9", "Caf\xC3\xA9", "Caf\xC3\xA9"},
        {"Caf\xC3\xA9", "Caf\xC3\xA9", "Caf\xC3\xA9"},               // UTF-8 as it is
        {"\x80 \x93q\x94", "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D", "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D"},
        {"\xC3", "\xC3\x83", "\xC3\x83"},                             // a sequence cut short: its byte alone
        {"a\x81z", "a\xC2\x81z", "a\\u0081z"},                        // undefined in the code page: the C1 control
        {"tab\tline\nbell\x07 esc\x1B del\x7F", "tab\tline\nbell\x07 esc\x1B del\x7F", "tab\tline\nbell\\u0007 esc\\u001B del\\u007F"},
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},  // a surrogate is no UTF-8
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MendedUtf8(c.raw), c.mended) << c.raw;
        EXPECT_EQ(ReadableText(c.raw), c.readable) << c.raw;
        EXPECT_TRUE(IsUtf8(MendedUtf8(c.raw)));
        EXPECT_EQ(MendedUtf8(c.mended), c.mended) << "mending twice changes " << c.raw;
    }
    EXPECT_EQ(HtmlEscape("<Caf\xE9 & \"x\x01\">"), "&lt;Caf\xC3\xA9 &amp; &quot;x\\u0001&quot;&gt;");
}

// A single-byte export's names beyond ASCII, in every mode: the JSON parses and says "Café", the text shows
// it, the page holds it escaped; nothing aborts.
TEST(EveryOutput, ASingleByteExportsNamesComeOutInEveryMode) {
    Folder folder;
    folder.Write("m.reg", "REGEDIT4\r\n\r\n[" + NETWORK_CARDS + "Caf\xE9<b>]\r\n\"Manufacturer\"=\"<Orvell> & \\\"co\\\"\"\r\n\r\n[" +
                              NETWORK_CARDS + "Bell\x07]\r\n\"Manufacturer\"=\"Orvell\"\r\n\r\n[" + NETWORK_CARDS +
                              "Del\x7F\x81]\r\n");
    const std::string profile = folder.Write("m.toml", "description = \"caf\xC3\xA9\"\n[registry]\nfile = \"m.reg\"\n");
    const std::string page = folder.Name("m.html");
    for (const std::vector<std::string>& mode : std::vector<std::vector<std::string>>{{"--json"}, {"--explain", "--json"},
                                                                                    {"--explain", "--trace", "--json"}}) {
        std::vector<std::string> args{"--machine", profile};
        args.insert(args.end(), mode.begin(), mode.end());
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.status, EXIT_NOTHING) << run.err;
        Json doc;
        ASSERT_NO_THROW(doc = run.Doc().json()) << run.out.substr(0, 2000);
        if (!doc.contains("explanation")) continue;
        ASSERT_TRUE(HasEntry(doc["explanation"], "networkCards", 1));
        EXPECT_EQ(doc["explanation"]["networkCards"][0]["card"], "Bell\x07");
        EXPECT_EQ(doc["explanation"]["networkCards"][1]["card"], "Caf\xC3\xA9<b>");
        EXPECT_EQ(doc["explanation"]["networkCards"][1]["manufacturer"], "<Orvell> & \"co\"");
        ASSERT_TRUE(HasEntry(doc["explanation"], "networkCards", 2));
        EXPECT_EQ(doc["explanation"]["networkCards"][2]["card"], "Del\x7F\xC2\x81");
    }
    const ToolRun text = RunTool({"--machine", profile, "--explain", "--trace", "--html", page});
    EXPECT_EQ(text.status, EXIT_NOTHING) << text.err;
    EXPECT_TRUE(IsUtf8(text.out));
    EXPECT_TRUE(Holds(text.out, "card Caf\xC3\xA9<b> (\"<Orvell> & \"co\"\"")) << text.out;
    EXPECT_TRUE(Holds(text.out, "card Bell\\u0007 ")) << text.out;
    EXPECT_TRUE(Holds(text.out, "card Del\\u007F\\u0081: ")) << text.out;
    EXPECT_FALSE(Holds(text.out, "\x07"));
    const std::string html = folder.Read("m.html");
    EXPECT_TRUE(IsUtf8(html));
    EXPECT_TRUE(Holds(html, "<td>Caf\xC3\xA9&lt;b&gt;</td><td>&lt;Orvell&gt; &amp; &quot;co&quot;</td>")) << html;
    EXPECT_TRUE(Holds(html, "<td>Bell\\u0007</td>"));
    EXPECT_FALSE(Holds(html, "<b>"));
}

// A platform that breaks down inside the run: ncdetect says so and ends with status 5, text or JSON, and gives
// the machine back.
class BreakingPlatform : public FixturePlatform {
public:
    RegFileProblem WriteMachine(const MachineProfile*) override { throw std::runtime_error("the registry broke"); }
    void Finish() override {
        ++finished;
        FixturePlatform::Finish();
    }
    int finished = 0;
};

TEST(EveryOutput, AnInternalErrorHasAStatusOfItsOwn) {
    for (const bool json : {false, true}) {
        BreakingPlatform platform;
        std::ostringstream out, err;
        std::vector<std::string> args{"--machine", "examples/machines/isa-desktop.toml"};
        if (json) args.push_back("--json");
        const ProfileFile profile("description = \"x\"\n");
        args[1] = profile.path;
        EXPECT_EQ(RunNcdetect(args, platform, out, err), EXIT_INTERNAL);
        EXPECT_EQ(err.str(), "ncdetect: ncdetect itself failed: the registry broke\n");
        EXPECT_GE(platform.finished, 1);
        if (!json) continue;
        const Json error = Json::parse(out.str())["error"];
        EXPECT_EQ(error["kind"], "internal");
        EXPECT_EQ(error["status"], EXIT_INTERNAL);
        EXPECT_EQ(error["message"], "ncdetect itself failed: the registry broke");
    }
    const ToolRun help = RunTool({"--help"});
    EXPECT_TRUE(Holds(help.out, "  5  ncdetect itself failed")) << help.out;
}

// Memory that runs out, while the machine is written or in the log of the library's calls (which the log tells
// once the library has returned, since nothing may be thrown through it): status 5 and the same words, text
// or JSON, and the machine given back.
class OutOfMemoryPlatform : public FixturePlatform {
public:
    explicit OutOfMemoryPlatform(bool inTheLog) : inLog(inTheLog) {}
    RegFileProblem WriteMachine(const MachineProfile* profile) override {
        if (!inLog) throw std::bad_alloc();
        return FixturePlatform::WriteMachine(profile);
    }
    CallRecorder* StartCatchingCalls(std::string* why) override {
        FixturePlatform::StartCatchingCalls(why);
        return &full;
    }
    void Finish() override {
        ++finished;
        FixturePlatform::Finish();
    }
    int finished = 0;

private:
    // The simulated machine's log, which could not keep a call.
    class FullLog : public CallRecorder {
    public:
        size_t Position() override { return sim::TheCallLog().Size(); }
        const CallLog& Calls() override { return sim::TheCallLog(); }
        bool OutOfMemory() override { return true; }
    };
    bool inLog;
    FullLog full;
};

TEST(EveryOutput, MemoryThatRunsOutEndsTheRunWithStatusFive) {
    const std::string message = "ncdetect itself failed: out of memory: the run needed more memory than ncdetect could get";
    const ProfileFile profile("description = \"x\"\n");
    for (const bool inTheLog : {false, true}) {
        for (const bool json : {false, true}) {
            SCOPED_TRACE(std::string(inTheLog ? "in the log" : "writing the machine") + (json ? ", JSON" : ""));
            OutOfMemoryPlatform platform(inTheLog);
            std::ostringstream out, err;
            std::vector<std::string> args{"--machine", profile.path, "--explain"};
            if (json) args.push_back("--json");
            EXPECT_EQ(RunNcdetect(args, platform, out, err), EXIT_INTERNAL);
            EXPECT_EQ(err.str(), "ncdetect: " + message + "\n");
            EXPECT_GE(platform.finished, 1);
            if (!json) {
                EXPECT_EQ(out.str(), "");
                continue;
            }
            const Json error = Json::parse(out.str())["error"];
            EXPECT_EQ(error["status"], EXIT_INTERNAL);
            EXPECT_EQ(error["message"], message);
        }
    }
}

// Every error of the profile reader and of the hardware's set-up, each with the file and line it names: in
// the JSON as `file` and `line`, in the text as "file:line:". Line 0 is a problem with the whole file.
TEST(EveryOutput, EveryProfileErrorNamesItsFileAndLine) {
    struct Case {
        const char* what;
        std::string profile;
        std::string sideFile;  // m.reg beside it, when not empty
        bool inSideFile;       // the error names the side file
        int line;
        const char* fragment;
    };
    const Case cases[] = {
        {"not UTF-8", "description = \"a\"\ndescription2 = \"\xFF\"\n", "", false, 2, "is not UTF-8"},
        {"a control character", "\n\ndescription = \"a\x01\"\n", "", false, 3, "no control characters"},
        {"beyond ASCII outside strings", "# ok\nd\xC3\xA9scription = 1\n", "", false, 2, "text beyond ASCII"},
        {"TOML syntax", "description = \"x\"\nprocessors = \n", "", false, 2, "expected value"},
        {"an unknown setting", "\ncolour = 1\n", "", false, 2, "unknown setting 'colour'"},
        {"a wrong type", "processors = \"two\"\n", "", false, 1, "processors must be a whole number"},
        {"out of range", "\n\nprocessors = 65\n", "", false, 3, "processors must be a whole number from 1 to 64"},
        {"beyond 64 bits", "processors = 2\n\n[[bus]]\nnumber = 999999999999999999999\ninterface = \"Isa\"\n", "", false, 4,
         "beyond 64 bits"},
        {"a float", "processors = 2.0\n", "", false, 1, "processors must be a whole number"},
        {"a bus interface", "[[bus]]\ninterface = \"Vme\"\n", "", false, 2, "bus interface must be"},
        {"a board kind", "[[board]]\nkind = \"Token\"\nbase = 0x300\n", "", false, 2, "board kind must be AT"},
        {"a board lacking a key", "[[board]]\nkind = \"ATE\"\nbase = 0x300\nirq = 10\n", "", false, 1, "an ATE board needs its dma"},
        {"an EISA slot", "[[eisa]]\nslot = 16\nkind = \"EISA\"\n", "", false, 2, "slot"},
        {"a Micro Channel kind", "[[mca]]\nslot = 2\nkind = \"MC64\"\n", "", false, 3, "Micro Channel kind must be"},
        {"a PC Card port", "[pccard]\nport = 0x10000\n", "", false, 2, "port"},
        {"an installed card's service", "[[installed]]\nservice = \"a\\\\b\"\nslot = 1\n", "", false, 2, "service"},
        {"a NUL in a service name", "\n[[installed]]\nservice = \"Orv\\u0000x\"\nslot = 1\n", "", false, 3, "holds a NUL character"},
        {"a NUL in an export's key name", "[registry]\nfile = \"m.reg\"\n", Utf16("REGEDIT4\r\n\r\n[HKLM\\Orv") + std::string("\0\0", 2) + Utf16("x]\r\n").substr(2), true, 3,
         "holds a NUL character"},
        {"a basic string export", "[registry]\nexport = \"REGEDIT4\"\n", "", false, 2, "must be a literal string"},
        {"an inline export", "[registry]\nexport = '''\nREGEDIT4\n\n[HKLM\\Software\\Orv]\n\"x\"=dword:123456789\n'''\n", "", false, 6,
         "at most 8 fit"},
        {"a side file's line", "[registry]\nfile = \"m.reg\"\n", "REGEDIT4\r\n\r\n[HKLM\\Software]\r\n\"x\"=hex:1\r\n", true, 4,
         "two hex digits"},
        {"a UTF-16 side file's line", "[registry]\nfile = \"m.reg\"\n",
         Utf16("REGEDIT4\r\n[HKCU\\Software]\r\n"), true, 2, "HKCU"},
        {"a side file that is not there", "\n[registry]\nfile = \"none.reg\"\n", "", false, 3, "cannot read the registry file"},
        {"a plain entry the export writes again",
         "[registry]\nexport = '''\nREGEDIT4\n[HKLM\\Hardware\\Description\\System\\PCMCIA PCCARDs]\n\"didozode\"=hex:00\n'''\n"
         "[pccard]\nport = 0x300\n",
         "", false, 7, "also in the registry export"},
        {"a fault", "[[fault]]\ncall = \"teleport\"\nnth = 1\n", "", false, 2, "fault call must be"},
        {"a library key", "[library]\nloaded = 1\n", "", false, 2, "library loaded must be true or false"},
        {"overlapping boards", "description = \"x\"\n\n[[board]]\nkind = \"AT\"\nbase = 0x0A20\n\n[[board]]\nkind = \"ISA Desk\"\nbase = 0x0A30\n",
         "", false, 7, "the board's ports overlap another board's on a bus they share: ports 0xA30-0xA4F and the board on line 3"},
        {"two devices in one PCI slot", "[[pci]]\nslot = 4\nkind = \"PCI\"\n\n[[pci]]\nslot = 4\nkind = \"PCI BM\"\n", "", false, 5,
         "the slot already holds a device"},
        {"a value under the root itself", "[registry]\nexport = '''\nREGEDIT4\n[HKEY_LOCAL_MACHINE]\n\"x\"=\"y\"\n'''\n", "", false, 5,
         "holds no values"},
        {"the root deleted", "[registry]\nexport = '''\nREGEDIT4\n\n[-HKEY_LOCAL_MACHINE]\n'''\n", "", false, 5, "cannot be deleted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder folder;
        if (!c.sideFile.empty()) folder.Write("m.reg", c.sideFile);
        const std::string profile = folder.Write("m.toml", c.profile);
        const std::string file = c.inSideFile ? folder.path + "/m.reg" : profile;
        const ToolRun json = RunTool({"--machine", profile, "--json"});
        ASSERT_EQ(json.status, EXIT_USAGE) << json.out;
        const Json error = json.Doc()["error"].json();
        EXPECT_EQ(error["kind"], "profile");
        EXPECT_EQ(error["file"], file) << error.dump();
        if (c.line > 0) EXPECT_EQ(error["line"], c.line) << error.dump();
        else EXPECT_FALSE(error.contains("line")) << error.dump();
        EXPECT_TRUE(Holds(error["message"].get<std::string>(), c.fragment)) << error.dump();
        const ToolRun text = RunTool({"--machine", profile});
        EXPECT_EQ(text.status, EXIT_USAGE);
        EXPECT_EQ(text.out, "");
        const std::string where = file + (c.line > 0 ? ":" + std::to_string(c.line) : "") + ": ";
        EXPECT_TRUE(text.err.starts_with("ncdetect: " + where)) << text.err;
        EXPECT_TRUE(Holds(text.err, c.fragment)) << text.err;
    }
    // A problem with the whole file names the file and no line.
    Folder folder;
    const Json error = RunTool({"--machine", folder.path, "--json"}).Doc()["error"].json();
    EXPECT_EQ(error["file"], folder.path) << error.dump();
    EXPECT_FALSE(error.contains("line")) << error.dump();
    EXPECT_TRUE(RunTool({"--machine", folder.path}).err.starts_with("ncdetect: " + folder.path + ": "));
}

// The registry editor's export of the whole of HKEY_LOCAL_MACHINE, as saved: its root line is a key that is
// there already, and its CentralProcessor keys give the processors unless the profile names them.
TEST(EveryOutput, AWholeMachinesExportLoadsAsSavedWithItsProcessors) {
    std::string reg = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE]\r\n\r\n[HKEY_LOCAL_MACHINE\\HARDWARE]\r\n\r\n";
    for (int i = 0; i < 15; ++i) {
        reg += "[HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\" + std::to_string(i) + "]\r\n";
        reg += "\"Identifier\"=\"x86 Family 6\"\r\n\r\n";
    }
    struct Case {
        const char* what;
        std::string processors;
        int expected;
        const char* multiprocessor;
    };
    const Case cases[] = {
        {"the export's keys", "", 15, "MULTIPROCESSOR 0x1"},
        {"the profile's processors win", "processors = 1\n", 1, "MULTIPROCESSOR 0x0"},
        {"the profile's processors win, more of them", "processors = 2\n", 2, "MULTIPROCESSOR 0x1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder folder;
        folder.Write("whole.reg", reg);
        const std::string profile = folder.Write("m.toml", c.processors + "[registry]\nfile = \"whole.reg\"\n\n[[board]]\nkind = \"AT\"\nbase = 0x0A20\n");
        const ToolRun run = RunTool({"--machine", profile, "--json"});
        ASSERT_EQ(run.status, EXIT_FOUND) << run.err;
        const Json doc = run.Doc().json();
        EXPECT_EQ(doc["machine"]["processors"], c.expected);
        const ToolRun text = RunTool({"--machine", profile});
        EXPECT_TRUE(Holds(text.out, c.multiprocessor)) << text.out;
    }
    // Without the export's processors, the default stays one.
    Folder folder;
    folder.Write("some.reg", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE]\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Orv]\r\n");
    const std::string profile = folder.Write("m.toml", "[registry]\nfile = \"some.reg\"\n");
    EXPECT_EQ(RunTool({"--machine", profile, "--json"}).Doc()["machine"]["processors"], 1);
}

}  // namespace
