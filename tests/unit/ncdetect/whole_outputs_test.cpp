// Every file ncdetect writes is whole or untouched: it is written beside its target and moved over it only when
// all of it is written, so that a run refused before, during or after the detection, or an output that cannot be
// written, leaves the files already there byte for byte as they were, and no half-written file beside them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "machine/files.h"
#include "ncdetect/compare.h"
#include "testkit/temporary_folder.h"
#include "testkit/two_builds.h"

namespace {

const std::string NETWORK_CARDS = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\\";
const std::string BEFORE = "what a person kept here\n\x01\xFF";  // no output of ncdetect looks like it
constexpr mode_t KEPT_MODE = 0640;                                // not what a new file is given

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The names in a folder, sorted: what a run left beside its outputs.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A folder of machines and of outputs there already: a recording and a page a person keeps, not writable by
// others (their mode must survive a replacement).
class Outputs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path.empty());
        // A board the library finds, so that a detection runs whole.
        Put(folder.File("good.toml"), "[[board]]\nkind = \"AT\"\nbase = 0x0A20\n");
        // A card's name in one byte per character, which a recording (UTF-8 text) cannot hold as read.
        Put(folder.File("cafe.reg"), "REGEDIT4\r\n\r\n[" + NETWORK_CARDS + "Caf\xE9]\r\n\"Manufacturer\"=\"Orvell\"\r\n\r\n");
        Put(folder.File("cafe.toml"), "[registry]\nfile = \"cafe.reg\"\n[[board]]\nkind = \"AT\"\nbase = 0x0A20\n");
        Put(folder.File("bad.toml"), "[[bus]]\ninterface = \"Nubus\"\nnumber = 0\n");
        mkdir(folder.File("a folder").c_str(), 0755);
        for (const std::string& file : {record, page}) {
            Put(file, BEFORE);
            chmod(file.c_str(), KEPT_MODE);
        }
        before = NamesIn(folder.path);
    }

    void ExpectUntouched(const std::string& what) {
        for (const std::string& file : {record, page}) {
            EXPECT_EQ(Read(file), BEFORE) << what << ": " << file << " changed";
            EXPECT_EQ(ModeOf(file), KEPT_MODE) << what << ": " << file;
        }
        EXPECT_EQ(NamesIn(folder.path), before) << what << ": something was left beside the outputs";
    }

    TemporaryFolder folder;
    const std::string record = folder.File("machine.rec.toml"), page = folder.File("machine.html");
    std::vector<std::string> before;
};

TEST_F(Outputs, ARefusedOrFailedRunLeavesEveryOutputAsItWas) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string said;  // part of the message
    };
    const std::string cafe = folder.File("cafe.toml"), good = folder.File("good.toml");
    const Case cases[] = {
        {"a recording of a name that is no UTF-8", {"--machine", cafe, "--record", record}, EXIT_USAGE, "which is not UTF-8"},
        {"the same, with a page beside it", {"--machine", cafe, "--html", page, "--record", record}, EXIT_USAGE, "which is not UTF-8"},
        {"the same, for scripts", {"--machine", cafe, "--record", record, "--html", page, "--json"}, EXIT_USAGE, "which is not UTF-8"},
        {"a profile that is refused", {"--machine", folder.File("bad.toml"), "--record", record, "--html", page}, EXIT_USAGE,
         "bad.toml:2: "},
        {"a page that fills its device after the run", {"--machine", good, "--record", record, "--html", "/dev/full"}, EXIT_USAGE,
         "cannot write the page /dev/full: No space left on device"},
        {"a page that is a folder", {"--machine", good, "--record", record, "--html", folder.File("a folder")}, EXIT_USAGE,
         "Is a directory"},
        {"a recording in no folder", {"--machine", good, "--html", page, "--record", folder.File("none/x.rec.toml")}, EXIT_USAGE,
         "No such file or directory"},
        {"a usage error", {"--machine", good, "--record", record, "--catalogue"}, EXIT_USAGE, "--record records a detection or a check"},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunTool(c.args);
        EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << c.what << ": " << run.err;
        ExpectUntouched(c.what);
    }
}

TEST_F(Outputs, AWholeRunReplacesEachOutputKeepingItsPermissions) {
    const ToolRun run = RunTool({"--machine", folder.File("good.toml"), "--record", record, "--html", page});
    ASSERT_EQ(run.status, EXIT_FOUND) << run.err;
    EXPECT_NE(Read(record).find("# A machine as ncdetect recorded it"), std::string::npos);
    EXPECT_TRUE(Read(page).ends_with("</html>\n")) << Read(page).substr(0, 200);
    for (const std::string& file : {record, page}) EXPECT_EQ(ModeOf(file), KEPT_MODE) << file;
    EXPECT_EQ(NamesIn(folder.path), before);
    // The recording replays to the same report: it was written whole.
    const ToolRun replayed = RunTool({"--machine", record});
    EXPECT_EQ(replayed.status, EXIT_FOUND) << replayed.err;
}

TEST_F(Outputs, AComparisonsPageIsReplacedWholeAndARefusedOneLeftAsItWas) {
    const auto compare = [&](std::vector<std::string> more) {
        std::vector<std::string> args{"--compare", "OrvNcDet.dll", "variant.dll"};
        args.insert(args.end(), more.begin(), more.end());
        Leases leases;
        std::ostringstream out, err;
        const int status = RunCompare(args, [&] { return std::unique_ptr<ToolPlatform>(new TwoBuilds(leases)); }, out, err);
        return std::pair(status, err.str());
    };
    const auto [refused, why] = compare({"--machine", folder.File("a folder"), "--html", page});
    EXPECT_EQ(refused, EXIT_USAGE) << why;
    ExpectUntouched("a comparison refused");
    const auto [status, said] = compare({"--machine", folder.File("good.toml"), "--html", page});
    EXPECT_TRUE(status == 0 || status == 1) << said;
    EXPECT_TRUE(Read(page).ends_with("</html>\n"));
    EXPECT_EQ(ModeOf(page), KEPT_MODE);
    EXPECT_EQ(NamesIn(folder.path), before);
}

// The writer itself, where the tool cannot reach: what is written but never committed goes, a link stays a link,
// a file that may not be written is refused untouched, a new file takes the process's mask.
TEST(WholeFile, OnlyACommittedFileReplacesItsTarget) {
    const TemporaryFolder folder;
    const std::string kept = folder.File("kept.txt"), link = folder.File("link.txt");
    Put(kept, BEFORE);
    {
        WholeFile file;
        ASSERT_EQ(file.Open(kept), "");
        EXPECT_EQ(file.Write("half of it"), "");
        EXPECT_EQ(NamesIn(folder.path).size(), 2u) << "the new file stands beside its target until it is whole";
    }
    EXPECT_EQ(Read(kept), BEFORE);
    EXPECT_EQ(NamesIn(folder.path), std::vector<std::string>{"kept.txt"});

    ASSERT_EQ(symlink("kept.txt", link.c_str()), 0);
    EXPECT_EQ(WriteWholeFile(link, "through the link"), "");
    EXPECT_EQ(Read(kept), "through the link");
    EXPECT_TRUE(std::filesystem::is_symlink(link));

    chmod(kept.c_str(), 0444);
    if (access(kept.c_str(), W_OK) != 0) {  // not so for the superuser
        EXPECT_EQ(WriteWholeFile(kept, "refused"), strerror(EACCES));
        EXPECT_EQ(Read(kept), "through the link");
    }
    chmod(kept.c_str(), 0644);

    const mode_t mask = umask(027);
    EXPECT_EQ(WriteWholeFile(folder.File("new.txt"), "new"), "");
    umask(mask);
    EXPECT_EQ(ModeOf(folder.File("new.txt")), 0640u);
    EXPECT_EQ(Read(folder.File("new.txt")), "new");
    EXPECT_EQ(NamesIn(folder.path), (std::vector<std::string>{"kept.txt", "link.txt", "new.txt"}));
}

}  // namespace
