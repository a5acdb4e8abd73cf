// What a comparison says changed, grouped so that one change of a build reads as one line however many machines
// show it; and --certify's verdict on the host, with two "library files" played by the linked library (as for
// --compare) and a contract program played by the test: its output read as JSON or as text, and each way the
// verdict can go.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "machine/profile.h"
#include "ncdetect/certify.h"
#include "ncdetect/comparison_page.h"
#include "testkit/ncdetect_run.h"
#include "testkit/temporary_folder.h"
#include "testkit/two_builds.h"

namespace {

// Checks two stages of the certification. The grouping test builds compared machines by hand,
// passes them to GroupChanges and compares the resulting text lines in order. The contract test
// feeds fixed program outputs to ReadContractOutput. The remaining tests, but for the last one, go
// through the Certify helper, which hands RunCertify a factory for simulated builds and a callback
// in place of the contract program, then returns the status and the captured text. A Leases object
// made by the test is shared by the platforms of a run, so comparing written with givenBack
// afterwards shows whether the run undid its writes.
const std::string SOURCE_DIR = std::string(__FILE__).substr(0, std::string(__FILE__).rfind("/tests/"));
// The trailing slash lets a test append a file name directly; the bare value also serves as a
// directory for --corpus and ProfilesOfDirectory.
const std::string MACHINES = SOURCE_DIR + "/examples/machines/";

// These numbers come out as the family names Isa and Eisa in the expected lines.
constexpr uint32_t ISA = 1, EISA = 2;

// A difference at a place (or, with no place, of a search as a whole) with what changed there.
ComparedDifference At(int32_t type, const std::string& option, uint32_t interfaceType, uint32_t bus, const std::string& place,
                      std::vector<ComparedChange> changes) {
    ComparedDifference d;
    d.typeNumber = type;
    d.optionName = option;
    d.bus = BUS_ID{interfaceType, bus};
    d.place = place;
    // The list may be empty. The difference then has to carry its two answers in answered, which
    // the caller fills in, because the group line is built from those instead.
    d.changes = std::move(changes);
    return d;
}

// Leaves refused empty, which makes the machine count; a test that wants a refused machine sets
// the reason afterwards.
ComparedMachine Machine(const std::string& file, std::vector<ComparedDifference> differences) {
    ComparedMachine m;
    m.file = file;
    m.differences = std::move(differences);
    return m;
}

// Values are plain text and reach the group line exactly as written here, so the spelling of a
// number matters: 0xb is printed as 0xb.
const ComparedChange IRQ_B_TO_C{"INTERRUPTNUMBER", "0xb", "0xc"};
const ComparedChange IRQ_3_TO_4{"INTERRUPTNUMBER", "0x3", "0x4"};
const ComparedChange ATE_KEPT{"the answer", "found 1200 MSORVMPATE", "nothing found"};

struct GroupCase {
    const char* name;
    std::vector<ComparedMachine> machines;
    std::vector<std::string> lines;  // ChangeGroupLine of each group, in order
};

TEST(ChangeGroups, OneChangeOfABuildIsOneLineWhateverTheMachinesAndPlaces) {
    // No change is listed, so the expected line takes its "from" from answered[0] and its "to"
    // from answered[1], under the name "the answer".
    ComparedDifference unsaid = At(1200, "MSORVMPATE", ISA, 0, "the check of IOLOCATION=0x1a20", {});
    unsaid.answered[0] = "NcDetectVerifyCfg 0 (accepted)";
    unsaid.answered[1] = "NcDetectVerifyCfg 13 (refused)";
    // The refused machine still carries the same difference as a.toml in its case. The expected
    // count of 1 machine therefore shows that the refusal itself keeps it out, not an empty list
    // of differences.
    ComparedMachine refused = Machine("bad.toml", {At(1200, "MSORVMPATE", ISA, 0, "0x1a20", {ATE_KEPT})});
    refused.refused = "bad.toml:4: irq 9";
    // Places are counted per machine. In the second case 0x0a60 on a, b and c and 0x0a80 on b make
    // 3 machines and 4 places. Machine c has it on bus 1 instead of 0 and still joins the line,
    // since grouping goes by bus family and not by bus number.
    const std::vector<GroupCase> cases = {
        {"nothing differs", {Machine("a.toml", {})}, {}},
        {"one value on three machines, one at two places",
         {Machine("a.toml", {At(1700, "MSORVMPPNP", ISA, 0, "0x0a60", {IRQ_B_TO_C})}),
          Machine("b.toml", {At(1700, "MSORVMPPNP", ISA, 0, "0x0a60", {IRQ_B_TO_C}), At(1700, "MSORVMPPNP", ISA, 0, "0x0a80", {IRQ_B_TO_C})}),
          Machine("c.toml", {At(1700, "MSORVMPPNP", ISA, 1, "0x0a60", {IRQ_B_TO_C})})},
         {"1700 MSORVMPPNP on Isa: INTERRUPTNUMBER went from 0xb to 0xc on 3 machines, 4 places"}},
        {"the same value going two ways: one line, the way most machines went first",
         {Machine("a.toml", {At(1700, "MSORVMPPNP", ISA, 0, "0x0a60", {IRQ_3_TO_4})}),
          Machine("b.toml", {At(1700, "MSORVMPPNP", ISA, 0, "0x0a60", {IRQ_B_TO_C})}),
          Machine("c.toml", {At(1700, "MSORVMPPNP", ISA, 0, "0x0a60", {IRQ_B_TO_C})})},
         {"1700 MSORVMPPNP on Isa: INTERRUPTNUMBER went 2 ways on 3 machines, 3 places: from 0xb to 0xc on 2 machines, 2 places; "
          "from 0x3 to 0x4 on 1 machine, 1 place"}},
        {"another bus family, another type, another value: lines of their own, the most machines first",
         {Machine("a.toml", {At(1200, "MSORVMPATE", ISA, 0, "0x1a20", {ATE_KEPT})}),
          Machine("b.toml", {At(1200, "MSORVMPATE", EISA, 0, "0x1a20", {ATE_KEPT}), At(1200, "MSORVMPATE", ISA, 0, "0x1a20", {ATE_KEPT})}),
          Machine("c.toml", {At(1700, "MSORVMPPNP", ISA, 0, "0x0a60", {IRQ_B_TO_C, {"DMACHANNEL", "0x5", "0x6"}})})},
         {"1200 MSORVMPATE on Isa: the answer went from found 1200 MSORVMPATE to nothing found on 2 machines, 2 places",
          "1200 MSORVMPATE on Eisa: the answer went from found 1200 MSORVMPATE to nothing found on 1 machine, 1 place",
          "1700 MSORVMPPNP on Isa: INTERRUPTNUMBER went from 0xb to 0xc on 1 machine, 1 place",
          "1700 MSORVMPPNP on Isa: DMACHANNEL went from 0x5 to 0x6 on 1 machine, 1 place"}},
        {"a search as a whole and the whole run: machines, no places",
         {Machine("a.toml", {At(1300, "MSORVMPISAD", ISA, 0, "", {{"the search's answers", "NcDetectFirstNext answered 259", "NcDetectFirstNext answered 87"}})}),
          Machine("b.toml", {At(0, "", 0, 0, "", {{"the run", "exit status 0", "exit status 4"}})})},
         {"1300 MSORVMPISAD on Isa: the search's answers went from NcDetectFirstNext answered 259 to NcDetectFirstNext answered 87 on 1 machine",
          "the whole run: the run went from exit status 0 to exit status 4 on 1 machine"}},
        {"many ways: the five most machines went, and how many more",
         [] {
             // Seven machines go from 0x3 up to 0x9, a way each: the first six end at 0x1 and the
             // one with k = 6 goes from 0x9 to 0x3. The sum k + 3 stays at 9 or below, so its
             // decimal digit is also a valid hex digit.
             std::vector<ComparedMachine> many;
             for (int k = 0; k < 7; ++k)
                 many.push_back(Machine("m" + std::to_string(k) + ".toml",
                                        {At(1700, "MSORVMPPNP", ISA, 0, "0x0a60", {{"INTERRUPTNUMBER", "0x" + std::to_string(k + 3), k == 6 ? "0x3" : "0x1"}})}));
             // An eighth machine repeats the way from 0x9 to 0x3, which makes it the only way with
             // 2 machines. It must come first although it was met last. Four single ways follow,
             // 0x3 to 0x6, and those from 0x7 and 0x8 are left as the "2 other ways".
             many.push_back(Machine("m7.toml", {At(1700, "MSORVMPPNP", ISA, 0, "0x0a60", {{"INTERRUPTNUMBER", "0x9", "0x3"}})}));
             return many;
         }(),
         {"1700 MSORVMPPNP on Isa: INTERRUPTNUMBER went 7 ways on 8 machines, 8 places: from 0x9 to 0x3 on 2 machines, 2 places; "
          "from 0x3 to 0x1 on 1 machine, 1 place; from 0x4 to 0x1 on 1 machine, 1 place; from 0x5 to 0x1 on 1 machine, 1 place; "
          "from 0x6 to 0x1 on 1 machine, 1 place; and 2 other ways"}},
        {"a difference that names no change is a change of its answer", {Machine("a.toml", {unsaid})},
         {"1200 MSORVMPATE on Isa: the answer went from NcDetectVerifyCfg 0 (accepted) to NcDetectVerifyCfg 13 (refused) on 1 machine, 1 place"}},
        {"a machine refused counts nowhere", {refused, Machine("a.toml", {At(1200, "MSORVMPATE", ISA, 0, "0x1a20", {ATE_KEPT})})},
         {"1200 MSORVMPATE on Isa: the answer went from found 1200 MSORVMPATE to nothing found on 1 machine, 1 place"}},
    };
    for (const GroupCase& c : cases) {
        std::vector<std::string> lines;
        for (const ChangeGroup& g : GroupChanges(c.machines)) lines.push_back(ChangeGroupLine(g));
        // Comparing the whole vectors checks the number of groups and their order as well as the
        // wording.
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

// The two builds, where a file under /nowhere/ is not there, as ncdetect.exe finds a missing file.
class TwoBuildsInFolders : public TwoBuilds {
public:
    using TwoBuilds::TwoBuilds;
    std::string Load(const std::string& dll) override {
        // The returned text is the reason for the failure, and the test of a missing library
        // expects it unchanged as the error message.
        if (dll.starts_with("/nowhere/")) return "cannot load " + dll + ": there is no such file";
        return TwoBuilds::Load(dll);
    }
};

struct Certified {
    // Stays -1 until RunCertify has returned, so it cannot be taken for one of the statuses the
    // tests expect.
    int status = -1;
    std::string out, err;
    std::vector<std::string> contractAsked;  // the libraries the contract program was run against
};

// The contract program as the test plays it: its output for each library.
Certified Certify(const std::vector<std::string>& args, const std::function<ContractOutput(const std::string&)>& contract, Leases& leases,
                  const CompareWatch& watch = {}) {
    Certified c;
    CertifyPlace place;
    place.shippedLibrary = "OrvNcDet.dll";
    place.corpus = SOURCE_DIR + "/tests/corpus";
    place.contractProgram = "conformance.exe";
    // Captures by reference: c, contract and the streams all live until RunCertify has returned,
    // and the callback must not be kept beyond that.
    place.runContract = [&](const std::string& library) {
        // Noted before the answer is made, so the list also holds a library whose contract run
        // fails or never starts.
        c.contractAsked.push_back(library);
        return contract(library);
    };
    std::ostringstream out, err;
    // Each call of the factory makes a new platform over the same leases, so the counts there
    // cover the whole run and not one platform.
    c.status = RunCertify(args, [&] { return std::unique_ptr<ToolPlatform>(new TwoBuildsInFolders(leases)); }, place, out, err, watch);
    c.out = out.str();
    c.err = err.str();
    return c;
}

// The three values are the exit status, what the program printed, and why it could not be started.
// The library name is ignored, so the contract holds for whichever build is asked about.
ContractOutput Holds(const std::string&) { return {0, R"({"passed": 4164, "failed": 0, "failures": []})", ""}; }

TEST(Certify, ReadsTheContractProgramsCountsAndFailuresAsJsonOrAsText) {
    struct Case {
        const char* name;
        ContractOutput output;
        // Two separate answers: ran says the output can be relied on as a count, holds says that
        // nothing failed. One failed case gives ran without holds; exit status 3 with no failure
        // counted gives neither, though its 4164 passes are still reported.
        bool ran, holds;
        int passed, failed;
        std::vector<std::string> cases;  // each failure's case
        // Compared as a prefix, so the empty string matches whatever problem is given and leaves
        // it unchecked in those cases.
        const char* problem;             // the start of why it did not run
    };
    // A failure in text form reads as file, line, case and detail, parted by colons. The CRLF case
    // splits into hardware_cases.cpp, 88, "the tail past the text" and "0x41 at 7", a detail that
    // itself holds no colon.
    const std::vector<Case> cases = {
        {"JSON, all held", Holds(""), true, true, 4164, 0, {}, ""},
        {"JSON, a failure named by its case",
         {1, R"({"passed": 4163, "failed": 1, "failures": [{"case": "a key left open", "file": "tests/conformance/registry_cases.cpp", "line": 212, "what": "1 key"}]})", ""},
         true, false, 4163, 1, {"a key left open"}, ""},
        {"text, CRLF lines", {1, "FAILED: tests/conformance/hardware_cases.cpp:88: the tail past the text: 0x41 at 7\r\n4163 passed, 1 failed\r\n", ""},
         true, false, 4163, 1, {"the tail past the text"}, ""},
        {"text, all held", {0, "4164 passed, 0 failed\n", ""}, true, true, 4164, 0, {}, ""},
        {"JSON, the cases could not run", {2, R"json({"library": "x.dll", "passed": 0, "failed": 0, "failures": [], "error": "cannot load x.dll (error 126)"})json", ""},
         false, false, 0, 0, {}, "cannot load x.dll (error 126) (exit status 2)"},
        {"no counts", {2, "conformance: cannot load x.dll (error 126)\n", ""}, false, false, 0, 0, {}, "ended with exit status 2 without counting"},
        {"a failing status with no failure", {3, "4164 passed, 0 failed\n", ""}, false, false, 4164, 0, {}, "ended with exit status 3 and no failure"},
        {"not started", {-1, "", "conformance.exe is neither beside ncdetect.exe nor in its wine folder"}, false, false, 0, 0, {}, "conformance.exe is neither"},
    };
    for (const Case& c : cases) {
        const ContractResult r = ReadContractOutput(c.output);
        EXPECT_EQ(r.ran, c.ran) << c.name;
        EXPECT_EQ(r.Holds(), c.holds) << c.name;
        EXPECT_EQ(r.passed, c.passed) << c.name;
        EXPECT_EQ(r.failed, c.failed) << c.name;
        std::vector<std::string> named;
        for (const ContractFailure& f : r.failures) named.push_back(f.caseName);
        EXPECT_EQ(named, c.cases) << c.name;
        EXPECT_TRUE(r.problem.starts_with(c.problem)) << c.name << ": " << r.problem;
    }
    // Index 2 is the CRLF case, so a case added ahead of it moves this index. The detail is
    // compared exactly, which also shows that the carriage return was dropped.
    const ContractResult text = ReadContractOutput(cases[2].output);
    // Must stop the test here, as the next lines index the first failure.
    ASSERT_EQ(text.failures.size(), 1u);
    EXPECT_EQ(text.failures[0].file, "tests/conformance/hardware_cases.cpp");
    EXPECT_EQ(text.failures[0].line, 88u);
    EXPECT_EQ(text.failures[0].what, "0x41 at 7");
}

TEST(Certify, TheShippedLibraryIsCertifiedAndEveryMachineOfTheCorpusGivenBack) {
    Leases leases;
    TemporaryFolder folder;
    const std::string page = folder.File("certified.html");
    // No --corpus is given, which leaves the corpus folder set in the helper as the one to run.
    const Certified text = Certify({"--certify", "OrvNcDet.dll", "--html", page}, Holds, leases);
    EXPECT_EQ(text.status, 0) << text.out << text.err;
    // The contract is run once, and only against the library being certified.
    EXPECT_EQ(text.contractAsked, std::vector<std::string>{"OrvNcDet.dll"});
    EXPECT_NE(text.out.find("The contract (conformance.exe against OrvNcDet.dll): 4164 passed, 0 failed\n"), std::string::npos) << text.out;
    EXPECT_TRUE(text.out.ends_with("OrvNcDet.dll is certified: the contract holds and every machine gives the shipped library's answers\n")) << text.out;
    EXPECT_EQ(text.out.find("differs  "), std::string::npos) << text.out;
    EXPECT_EQ(leases.written, leases.givenBack);
    std::ifstream in(page);
    std::stringstream html;
    html << in.rdbuf();
    EXPECT_NE(html.str().find("<section id=\"certification\" data-certified=\"true\">"), std::string::npos);
}

TEST(Certify, AVariantFailsNamingItsMachinesAndOneLineForItsChange) {
    Leases leases;
    // The contract holds here, so the failing status can only come from the comparison.
    const Certified c = Certify({"--certify", "variant.dll", "--corpus", MACHINES, "--json"}, Holds, leases);
    EXPECT_EQ(c.status, 1) << c.out << c.err;
    // With exceptions turned off, malformed output gives a discarded value instead of a throw out
    // of the parser.
    const JsonRead doc(Json::parse(c.out, nullptr, false));
    EXPECT_FALSE(doc["certified"].get<bool>());
    EXPECT_TRUE(doc["contract"]["holds"].get<bool>());
    const JsonRead comparison = doc["comparison"];
    // Taken from the output instead of written as a number, so that new example machines do not
    // break the test. The counts below are measured against it.
    const size_t differing = comparison["summary"]["differing"].json().size();
    // A floor keeps the later equalities from holding over an empty list, and the verdict below is
    // worded for more than one machine ("machines differ", where a single one "differs").
    EXPECT_GE(differing, 2u) << "the example machines with an ATE";
    EXPECT_EQ(comparison["summary"]["different"].get<size_t>(), differing);
    // The variant keeps the ATE to itself: one change, one line, on every machine that differs. The search it
    // ends early examines no more places, the second way the answer went.
    EXPECT_EQ(comparison["changes"].json().size(), 1u) << comparison["changes"].json().dump(1);
    const JsonRead change = comparison["changes"][0];
    EXPECT_EQ(change["what"].get<std::string>(), "the answer");
    EXPECT_EQ(change["family"].get<std::string>(), "Isa");
    EXPECT_EQ(change["machines"].json().size(), differing);
    // Ways are ordered by how many machines went them, so the first is the one shared by the
    // machines that differ; its machine count below must equal the count for the whole change.
    EXPECT_EQ(change["ways"][0]["from"].get<std::string>(), "found 1200 MSORVMPATE");
    EXPECT_EQ(change["ways"][0]["to"].get<std::string>(), "nothing found");
    EXPECT_EQ(change["ways"][0]["machines"].json().size(), differing);
    // Only the start is fixed, because what follows depends on how many ways and machines there
    // are.
    EXPECT_TRUE(change["line"].get<std::string>().starts_with("1200 MSORVMPATE on Isa: the answer went "))
        << change["line"].get<std::string>();
    const std::string verdict = doc["verdict"].get<std::string>();
    EXPECT_TRUE(verdict.starts_with("variant.dll is not certified: " + std::to_string(differing) + " machines differ")) << verdict;
    EXPECT_NE(verdict.find("isa-desktop.toml"), std::string::npos) << verdict;
    EXPECT_EQ(doc["status"].get<int>(), 1);
    EXPECT_EQ(leases.written, leases.givenBack);
}

TEST(Certify, EachWayTheVerdictGoes) {
    const auto failsACase = [](const std::string&) {
        return ContractOutput{1, "FAILED: tests/conformance/registry_cases.cpp:212: a key left open: 1 key\n4163 passed, 1 failed\n", ""};
    };
    const auto missing = [](const std::string&) { return ContractOutput{-1, "", "conformance.exe is neither beside ncdetect.exe nor in its wine folder"}; };
    // A single machine keeps the runs short and gives the verdicts their singular wording.
    const std::string machine = MACHINES + "isa-desktop.toml";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::function<ContractOutput(const std::string&)> contract;
        int status;
        const char* says;  // in the text's last line
    };
    // Status 1 means the library was judged and failed; status 2 means the judgement could not be
    // completed, for lack of the contract program or because a machine could not be replayed. When
    // both the contract and a machine fail, the verdict names the contract first, then the
    // machine.
    const std::vector<Case> cases = {
        {"a case fails", {"--certify", "OrvNcDet.dll", "--corpus", machine}, failsACase, 1,
         "OrvNcDet.dll is not certified: the contract fails 1 case"},
        {"no contract program", {"--certify", "OrvNcDet.dll", "--corpus", machine}, missing, 2,
         "OrvNcDet.dll is not certified: the contract program conformance.exe is neither"},
        {"a recording that cannot be read", {"--certify", "OrvNcDet.dll", "--corpus", machine, "--recordings", SOURCE_DIR + "/tests/data/bad-bus.toml"},
         Holds, 2, "OrvNcDet.dll is not certified: 1 machine could not be replayed"},
        {"both", {"--certify", "variant.dll", "--corpus", machine}, failsACase, 1,
         "variant.dll is not certified: the contract fails 1 case; 1 machine differs from the shipped library's answers: isa-desktop.toml"},
    };
    for (const Case& c : cases) {
        // A fresh object for each case, so that one run's counts cannot make up for another's.
        Leases leases;
        const Certified run = Certify(c.args, c.contract, leases);
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.out << run.err;
        // Searching from size - 2 steps over the final newline and finds the one before the last
        // line. For "a\nb\n" it starts at 2, finds 1 and cuts from 2, giving "b\n". With a single
        // line nothing is found, and npos + 1 wraps to 0, which keeps the whole text.
        const std::string last = run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
        EXPECT_TRUE(last.starts_with(c.says)) << c.name << ": " << last;
        EXPECT_EQ(leases.written, leases.givenBack) << c.name;
    }
    // Runs the failing case once more to look beyond the last line: the text must also name the
    // failed case, its detail, and its file and line.
    Leases leases;
    const Certified failed = Certify({"--certify", "OrvNcDet.dll", "--corpus", machine}, failsACase, leases);
    EXPECT_NE(failed.out.find("  FAILED a key left open: 1 key (tests/conformance/registry_cases.cpp:212)\n"), std::string::npos) << failed.out;
}

TEST(Certify, StoppedByCtrlCSaysSoWithTheMachinesItWasGiven) {
    Leases leases;
    std::atomic<bool> ctrlC{false};
    // The flag goes up at the first write, while the first machine is under way. That machine is
    // still finished, which is why the summary says 1 and not 0; later writes would only set it
    // again.
    leases.onWrite = [&] { ctrlC = true; };
    CompareWatch watch;
    // The watch holds a pointer, so the flag has to outlive the run.
    watch.stop = &ctrlC;
    TemporaryFolder folder;
    const std::string page = folder.File("stopped.html");
    const Certified c = Certify({"--certify", "variant.dll", "--corpus", MACHINES, "--json", "--html", page}, Holds, leases, watch);
    EXPECT_EQ(c.status, 3);
    const JsonRead doc(Json::parse(c.out, nullptr, false));
    // Counted from the folder itself, so the expected text follows the examples as they are added
    // or removed.
    const size_t given = ProfilesOfDirectory(MACHINES).size();
    const std::string stopped = "stopped by Ctrl-C after 1 of " + std::to_string(given) + " machines";
    EXPECT_EQ(doc["comparison"]["summary"]["stopped"].get<std::string>(), stopped);
    EXPECT_EQ(doc["comparison"]["summary"]["given"].get<size_t>(), given);
    // The status is given inside the comparison too, and must agree with the exit status.
    EXPECT_EQ(doc["comparison"]["status"].get<int>(), 3);
    EXPECT_NE(doc["verdict"].get<std::string>().find(stopped), std::string::npos);
    std::ifstream in(page);
    std::stringstream html;
    html << in.rdbuf();
    EXPECT_NE(html.str().find("<p class=\"stopped\" data-given=\"" + std::to_string(given) + "\">" + stopped + "</p>"), std::string::npos);
    // Stopping early does not excuse the run from giving back what it had already written.
    EXPECT_EQ(leases.written, leases.givenBack);
}

TEST(Certify, ALibraryThatCannotBeLoadedIsSaidOnceBeforeAnythingRuns) {
    Leases leases;
    const Certified c = Certify({"--certify", "/nowhere/OrvNcDet.dll", "--json"}, Holds, leases);
    EXPECT_EQ(c.status, 2);
    const JsonRead doc(Json::parse(c.out, nullptr, false));
    EXPECT_EQ(doc["error"]["kind"].get<std::string>(), "library");
    EXPECT_EQ(doc["error"]["message"].get<std::string>(), "cannot load /nowhere/OrvNcDet.dll: there is no such file");
    // No contract run and no write together show that the library is tried before the other work
    // starts.
    EXPECT_TRUE(c.contractAsked.empty());
    EXPECT_EQ(leases.written, 0);
}

TEST(Certify, TheHostToolRefusesItWithItsLibraryBuiltIn) {
    // Goes through RunTool and not the Certify helper, because the refusal belongs to the host
    // tool. Status 2 is also what a missing library gives, so the kind of the error tells them
    // apart.
    const ToolRun run = RunTool({"--certify", "OrvNcDet.dll", "--json"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.Doc()["error"]["kind"].get<std::string>(), "usage");
}

}  // namespace
