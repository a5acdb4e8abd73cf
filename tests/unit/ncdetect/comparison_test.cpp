// --compare on the host, with two "library files" played by the linked library: A as it is, B a build that
// keeps an adapter to itself (its search of the ATE answers "no more" where the library found one). The
// comparison's JSON, its text, its page, a machine refused among others, the progress on a terminal, and Ctrl-C
// between machines with every machine given back.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <sstream>

#include "ncdetect/compare.h"
#include "report/machine_page.h"
#include "testkit/ncdetect_run.h"
#include "testkit/two_builds.h"
#include "testkit/temporary_folder.h"

namespace {

const std::string SOURCE_DIR = std::string(__FILE__).substr(0, std::string(__FILE__).rfind("/tests/"));
const std::string MACHINES = SOURCE_DIR + "/examples/machines/";

struct Compared {
    int status = -1;
    std::string out, err;
};

Compared RunComparison(const std::vector<std::string>& args, Leases& leases, const CompareWatch& watch = {}) {
    std::ostringstream out, err;
    Compared c;
    c.status = RunCompare(args, [&] { return std::unique_ptr<ToolPlatform>(new TwoBuilds(leases)); }, out, err, watch);
    c.out = out.str();
    c.err = err.str();
    return c;
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Comparison, NamesEveryDifferenceInItsJsonAndMarksItsCellsOnThePage) {
    TemporaryFolder folder;
    Leases leases;
    const std::string page = folder.File("compared.html");
    const Compared c = RunComparison({"--compare", "OrvNcDet.dll", "variant.dll", "--machine", MACHINES + "isa-desktop.toml",
                                      MACHINES + "pccard-notebook.toml", "--json", "--html", page},
                                     leases);
    EXPECT_EQ(c.status, 1) << c.err;
    const JsonRead doc(Json::parse(c.out, nullptr, false));
    EXPECT_EQ(doc["summary"]["machines"].get<int>(), 2);
    EXPECT_EQ(doc["summary"]["same"].get<int>(), 1);
    EXPECT_EQ(doc["summary"]["different"].get<int>(), 1);
    EXPECT_EQ(doc["summary"]["refused"].get<int>(), 0);
    EXPECT_FALSE(doc["machines"][0]["same"].get<bool>());
    EXPECT_TRUE(doc["machines"][1]["same"].get<bool>()) << doc["machines"][1]["differences"].dump();
    const JsonRead first = doc["machines"][0]["differences"][0];
    EXPECT_EQ(first["where"].get<std::string>(), "1200 MSORVMPATE on Isa 0 at 0x1a20");
    EXPECT_TRUE(first["answered"][0].get<std::string>().starts_with("found 1200 MSORVMPATE: IOLOCATION 0x1a20")) << first.dump();
    EXPECT_EQ(first["answered"][1].get<std::string>(), "nothing found");
    EXPECT_EQ(leases.written, leases.givenBack);

    const std::string html = Read(page);
    // Every difference has its entry, and each one at a place has its marked cell in each build's grid that
    // examined the place; a search as a whole, its row.
    const JsonRead differences = doc["machines"][0]["differences"];
    ASSERT_TRUE(differences.json().is_array());
    for (size_t k = 0; k < differences.json().size(); ++k) {
        const std::string id = "m0-d" + std::to_string(k);
        EXPECT_NE(html.find("<li id=\"" + id + "\""), std::string::npos) << id;
        const std::string marked = "data-mark=\"" + id + "\"";
        long count = 0;
        for (size_t at = html.find(marked); at != std::string::npos; at = html.find(marked, at + 1)) ++count;
        const std::string where = differences[k]["where"].get<std::string>();
        if (differences[k]["place"].json().is_null()) {
            EXPECT_GE(count, 1) << id << ": " << where;
            continue;
        }
        const long examined = !differences[k]["findings"][0].json().is_null() + !differences[k]["findings"][1].json().is_null();
        EXPECT_EQ(count, examined) << id << ": " << where;
    }
    EXPECT_NE(html.find("data-count=\"different\">1<"), std::string::npos);
    EXPECT_NE(html.find("data-count=\"refused\">0<"), std::string::npos);
    // The machine that gives the same has its row and no grids.
    EXPECT_NE(html.find("data-file=\"" + MACHINES + "pccard-notebook.toml\" data-state=\"same\""), std::string::npos);
    EXPECT_EQ(html.find("id=\"m1\""), std::string::npos);
    // Nothing loads from outside the page.
    EXPECT_EQ(html.find("src="), std::string::npos);
    EXPECT_EQ(html.find("http:"), std::string::npos);
    EXPECT_EQ(html.find("https:"), std::string::npos);
}

TEST(Comparison, NamesWhereAReplayLeftItsRecording) {
    TemporaryFolder folder;
    const std::string recording = folder.File("isa.rec.toml");
    ASSERT_EQ(RunTool({"--machine", MACHINES + "isa-desktop.toml", "--record", recording}).status, 0);
    // Cut short: a port's five writes recorded as one, so that the replay goes past what the recording holds.
    std::string text = Read(recording);
    const std::string writes = "calls = [\"write 0x00 *5\"]";
    ASSERT_NE(text.find(writes), std::string::npos);
    text.replace(text.find(writes), writes.size(), "calls = [\"write 0x00\"]");
    std::ofstream(recording, std::ios::binary | std::ios::trunc) << text;

    Leases leases;
    const std::string page = folder.File("left.html");
    const Compared c = RunComparison({"--compare", "OrvNcDet.dll", "OrvNcDet.dll", "--machine", recording, "--json", "--html", page}, leases);
    const JsonRead doc(Json::parse(c.out, nullptr, false));
    const std::string left = doc["machines"][0]["runs"][0]["leftRecording"].get<std::string>();
    EXPECT_TRUE(left.starts_with("the library left the recording at call ")) << left;
    EXPECT_EQ(doc["machines"][0]["runs"][0]["status"].get<int>(), 4);
    EXPECT_NE(Read(page).find("<div class=\"left\">A: " + HtmlEscape(left) + "</div>"), std::string::npos);
}

TEST(Comparison, ARefusedMachineIsNamedAndTheOthersAreComparedAllTheSame) {
    Leases leases;
    const ProfileFile bad("[[board]]\nkind = \"ATE\"\nbase = 0x1A20\nirq = 9\ndma = 5\n");
    const Compared text = RunComparison({"--compare", "OrvNcDet.dll", "OrvNcDet.dll", "--machine", bad.path, MACHINES + "isa-desktop.toml"}, leases);
    EXPECT_EQ(text.status, 2);
    EXPECT_NE(text.err.find(bad.path + ":4: irq 9"), std::string::npos) << text.err;
    EXPECT_NE(text.out.find("refused  " + bad.path + ":"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("same     " + MACHINES + "isa-desktop.toml"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("2 machines: 1 the same, 0 different, 1 refused"), std::string::npos) << text.out;

    const Compared json = RunComparison({"--compare", "OrvNcDet.dll", "OrvNcDet.dll", "--machine", bad.path, MACHINES + "isa-desktop.toml", "--json"},
                                        leases);
    const JsonRead doc(Json::parse(json.out, nullptr, false));
    EXPECT_EQ(doc["status"].get<int>(), 2);
    EXPECT_EQ(doc["summary"]["refused"].get<int>(), 1);
    EXPECT_TRUE(doc["machines"][0]["refused"].get<std::string>().starts_with(bad.path + ":4:"));
    EXPECT_TRUE(doc["machines"][1]["same"].get<bool>()) << doc["machines"][1]["differences"].dump();
    EXPECT_EQ(leases.written, leases.givenBack);
}

TEST(Comparison, ShowsItsProgressOnATerminalAndStopsBetweenMachinesOnCtrlC) {
    const std::vector<std::string> args = {"--compare", "OrvNcDet.dll", "variant.dll", "--machine", MACHINES + "isa-desktop.toml",
                                           MACHINES + "pccard-notebook.toml", MACHINES + "pci-server.toml"};
    Leases quiet;
    const Compared plain = RunComparison(args, quiet);
    EXPECT_EQ(plain.err, "") << plain.out;

    Leases shown;
    CompareWatch watch;
    watch.progress = true;
    const Compared progress = RunComparison(args, shown, watch);
    EXPECT_NE(progress.err.find("\rncdetect --compare: 1 of 3 machines compared, 1 differs    \r"), std::string::npos) << progress.err;
    EXPECT_TRUE(progress.err.ends_with("3 of 3 machines compared, 1 differs\n")) << progress.err;
    EXPECT_EQ(progress.out, plain.out);

    // Ctrl-C while the first machine is compared: it finishes, its machines are given back, and no other starts.
    Leases stopped;
    std::atomic<bool> ctrlC{false};
    stopped.onWrite = [&] { ctrlC = true; };
    watch.progress = false;
    watch.stop = &ctrlC;
    const Compared c = RunComparison(args, stopped, watch);
    EXPECT_EQ(c.status, 3);
    EXPECT_EQ(stopped.written, 2) << "both builds' runs of the first machine, and no more";
    EXPECT_EQ(stopped.givenBack, stopped.written);
    EXPECT_NE(c.out.find("differs  " + MACHINES + "isa-desktop.toml"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find("stopped by Ctrl-C after 1 of 3 machines"), std::string::npos) << c.out;
    EXPECT_NE(c.err.find("stopped by Ctrl-C after 1 of 3 machines"), std::string::npos) << c.err;

    // Stopped with its progress shown, as a terminal shows it: the last progress line is whole and clean, with
    // nothing after it of an earlier, longer line.
    Leases shownStopped;
    ctrlC = false;
    shownStopped.onWrite = [&] { ctrlC = true; };
    watch.progress = true;
    const Compared s = RunComparison(args, shownStopped, watch);
    std::vector<std::string> screen{""};  // each line as it stands once written over
    size_t column = 0;
    for (const char ch : s.err) {
        if (ch == '\r') {
            column = 0;
        } else if (ch == '\n') {
            screen.emplace_back();
            column = 0;
        } else {
            std::string& line = screen.back();
            if (column == line.size()) line += ch;
            else line[column] = ch;
            ++column;
        }
    }
    ASSERT_GE(screen.size(), 3u) << s.err;
    const std::string last = screen[screen.size() - 3];
    EXPECT_EQ(last.substr(0, last.find_last_not_of(' ') + 1), "ncdetect --compare: 1 of 3 machines compared, 1 differs") << s.err;
    EXPECT_EQ(screen[screen.size() - 2], "ncdetect: stopped by Ctrl-C after 1 of 3 machines");
}

}  // namespace
