// ncdetect --html: the page of a small machine holds each place in a cell of the place's kind with the
// explanation's own line, texts from outside come out as text, and the report on stdout is the same with a
// page or without. The browser test (tests/browser) checks the example machines' pages as Chromium draws them.
#include <gtest/gtest.h>

#include <string.h>

#include <fstream>

#include "testkit/registry_fixtures.h"
#include "testkit/ncdetect_run.h"
#include "testkit/temporary_folder.h"

namespace {

constexpr int AT = 1100;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Unescape(std::string text) {
    const std::pair<const char*, const char*> references[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& [reference, character] : references)
        for (size_t at = text.find(reference); at != std::string::npos; at = text.find(reference, at + 1)) text.replace(at, strlen(reference), character);
    return text;
}

struct Page {
    ToolRun run;
    std::string html;
};

// The tool with --html on a profile; the page read back.
Page RunWithPage(const std::string& profile, std::vector<std::string> args, const RegistryFixture& registry = {}) {
    const ProfileFile page("");
    args.insert(args.end(), {"--html", page.path});
    Page result{RunMachine(profile, args, registry), ""};
    result.html = ReadFile(page.path);
    return result;
}

struct Cell {
    std::string kind;
    std::string title;
    std::string paint;  // the class that colours it
    std::string mark;
};

// The grid's cell of a search's place, by their indexes in the explanation: a cell reads
// <td class="c k-PAINT" data-kind="KIND" data-col="N" data-search="I" data-place="J" title="LINE"><a href="#...">MARK</a></td>.
std::optional<Cell> CellOf(const std::string& html, size_t search, size_t place) {
    const std::string key = " data-search=\"" + std::to_string(search) + "\" data-place=\"" + std::to_string(place) + "\" title=\"";
    const size_t at = html.find(key);
    const size_t cell = at == std::string::npos ? at : html.rfind("<td class=\"c k-", at);
    const size_t kind = cell == std::string::npos ? cell : html.find("data-kind=\"", cell);
    if (kind == std::string::npos || kind > at) return std::nullopt;
    const size_t paintStart = cell + strlen("<td class=\"c k-"), kindStart = kind + strlen("data-kind=\""), titleStart = at + key.size();
    const size_t markStart = html.find("\">", html.find("<a ", titleStart)) + 2;
    return Cell{html.substr(kindStart, html.find('"', kindStart) - kindStart), Unescape(html.substr(titleStart, html.find('"', titleStart) - titleStart)),
                html.substr(paintStart, html.find('"', paintStart) - paintStart), html.substr(markStart, html.find("</a>", markStart) - markStart)};
}

size_t SearchIndex(const JsonRead& doc, int type, const std::string& interface, uint32_t bus) {
    const JsonRead& searches = doc["explanation"]["searches"];
    for (size_t i = 0; i < searches.size(); ++i)
        if (searches[i]["type"] == type && searches[i]["bus"]["interface"] == interface && searches[i]["bus"]["number"] == bus) return i;
    ADD_FAILURE() << "no search of " << type << " on " << interface << " " << bus;
    return 0;
}

RegistryFixture InstalledAt(uint32_t ioLocation, const std::string& manufacturer = "Orvell") {
    return [=](RegistryWriter& r) {
        InstalledCard card = CardAt("1", "OrvTest1", std::nullopt, ioLocation, 0);
        card.manufacturer = manufacturer;
        WriteInstalledCard(r, card);
    };
}

const std::string AT_BOARD = "[[board]]\nkind = \"AT\"\nbase = 0x0A20\n";

// The maker's ISA PnP board whose serial EEPROM cannot be read is another board to its search, but the page
// marks it apart from another model's or another maker's, with a legend line of its own; its title stays the
// explanation's line.
TEST(NcdetectHtml, TheMakersIsaPnpBoardWithAnUnreadEepromHasItsOwnMark) {
    constexpr int ISA_PNP = 1700;
    struct Case {
        const char* what;
        std::string board;
        const char* paint;
        const char* mark;
    };
    const Case cases[] = {
        {"an EEPROM that never answers", "[board.eeprom]\nwiring = \"none\"\n", "eeprom-unread", "E"},
        {"an EEPROM whose data line is stuck low", "[board.eeprom]\nwiring = \"stuck low\"\n", "eeprom-unread", "E"},
        {"another maker's vendor byte", "[board.eeprom]\ncontents = { 15 = 0x12 }\n", "other-board", "B"},
        {"no signature", "signature = [0x12, 0x34]\n", "other-board", "B"},
    };
    for (const Case& c : cases) {
        const Page page = RunWithPage("[[board]]\nkind = \"ISA PnP\"\nbase = 0x1A20\nirq = 10\n" + c.board, {"--explain", "--json"});
        const JsonRead doc = page.run.Doc();
        const size_t search = SearchIndex(doc, ISA_PNP, "Isa", 0);
        const JsonRead& place = doc["explanation"]["searches"][search]["places"][0];
        ASSERT_EQ(place["place"], "0x1a20") << c.what;
        EXPECT_EQ(place["kind"], "other-board") << c.what;
        const std::optional<Cell> cell = CellOf(page.html, search, 0);
        ASSERT_TRUE(cell) << c.what;
        EXPECT_EQ(cell->kind, "other-board") << c.what;
        EXPECT_EQ(cell->paint, c.paint) << c.what;
        EXPECT_EQ(cell->mark, c.mark) << c.what;
        EXPECT_EQ(cell->title.substr(0, cell->title.find("   [")), "0x1a20: " + place["why"].get<std::string>()) << c.what;
        // The legend gives the mark its own words, beside another board's.
        EXPECT_NE(Unescape(page.html).find("<span class=\"c k-" + std::string(c.paint) + "\" aria-hidden=\"true\">" + c.mark + "</span> " +
                                           (c.mark == std::string("E") ? "the maker's ISA PnP signature, but its serial EEPROM cannot be read"
                                                                        : "another board answers: another model, or another maker's") + "</li>"),
                  std::string::npos)
            << c.what;
    }
}

TEST(NcdetectHtml, EachPlaceIsACellOfItsKindWithTheExplanationsLine) {
    struct Case {
        const char* what;
        std::string profile;
        RegistryFixture registry;
        const char* kind;
        const char* mark;  // besides the colour, for readers who do not tell the colours apart
    };
    const Case cases[] = {
        {"the maker's AT", AT_BOARD, {}, "found", "F"},
        {"an installed driver", AT_BOARD, InstalledAt(0xA20), "passed-over", "D"},
        {"ports a driver holds", AT_BOARD + "[[claimed]]\nstart = 0x0A30\nlength = 4\n", {}, "ports-in-use", "U"},
        {"another model", "[[board]]\nkind = \"ATE\"\nbase = 0x0A20\nirq = 3\ndma = 6\n", {}, "other-board", "B"},
        {"no board", "", {}, "nothing-answers", "\u00b7"},
        {"a failing read", AT_BOARD + "[[fault]]\nport = 0x0A28\n", {}, "call-failed", "!"},
    };
    for (const Case& c : cases) {
        const Page page = RunWithPage(c.profile, {"--explain", "--json"}, c.registry);
        const JsonRead doc = page.run.Doc();
        const size_t search = SearchIndex(doc, AT, "Isa", 0);
        const JsonRead& place = doc["explanation"]["searches"][search]["places"][0];
        ASSERT_EQ(place["place"], "0x0a20") << c.what;
        EXPECT_EQ(place["kind"], c.kind) << c.what;
        const std::optional<Cell> cell = CellOf(page.html, search, 0);
        ASSERT_TRUE(cell) << c.what;
        EXPECT_EQ(cell->kind, c.kind) << c.what;
        EXPECT_EQ(cell->paint, c.kind) << c.what << ": the cell is painted as another kind";
        EXPECT_EQ(cell->mark, c.mark) << c.what << ": the cell carries another kind's mark";
        // The line --explain prints for the place, its calls and their time included.
        const std::string line = "0x0a20: " + place["why"].get<std::string>();
        EXPECT_EQ(cell->title.substr(0, line.size()), line) << c.what;
        const ToolRun text = RunMachine(c.profile, {"--explain"}, c.registry);
        EXPECT_NE(text.out.find(cell->title.substr(line.size())), std::string::npos) << c.what << ": " << cell->title;
    }
}

// The legend names every mark once, in the order of the outcomes, with the kind it stands for and the words of it.
TEST(NcdetectHtml, TheLegendGivesEachMarkItsKindAndItsWords) {
    struct Row {
        const char* kind;
        const char* paint;
        const char* mark;
        const char* words;
    };
    const Row rows[] = {
        {"found", "found", "F", "found: an adapter of the type"},
        {"passed-over", "passed-over", "D", "passed over: an installed driver owns it"},
        {"ports-in-use", "ports-in-use", "U", "ports in use: a driver holds them"},
        {"other-board", "other-board", "B", "another board answers: another model, or another maker's"},
        {"other-board", "eeprom-unread", "E", "the maker's ISA PnP signature, but its serial EEPROM cannot be read"},
        {"nothing-answers", "nothing-answers", "\u00b7", "nothing answers: no board, no record, no device"},
        {"call-failed", "call-failed", "!", "a call failed: the test ended there"},
        {"not-examined", "not-examined", "\u2013", "not examined"},
    };
    const std::string html = Unescape(RunWithPage(AT_BOARD, {}).html);
    size_t after = html.find("<ul class=\"legend\"");
    ASSERT_NE(after, std::string::npos) << "the page has no legend";
    for (const Row& r : rows) {
        const std::string line = std::string("<li data-kind=\"") + r.kind + "\"><span class=\"c k-" + r.paint + "\" aria-hidden=\"true\">" + r.mark +
                                 "</span> " + r.words + "</li>";
        const size_t at = html.find(line, after);
        EXPECT_NE(at, std::string::npos) << "the legend's line for " << r.paint << " is not " << line << " in its place";
        if (at != std::string::npos) after = at;
    }
}

// An EISA board's identifier, written in a profile as its documentation writes it or as the number the slot record
// holds, shows in its usual form beside the number the detection compares: in the explanation's line, in the
// JSON's finding, and in the page's cell; a malformed one is refused with its file and line.
TEST(EisaIdentifiers, ReadFromAProfileShowInTheTextTheJsonAndThePage) {
    constexpr int EISA_TYPE = 1000;
    struct Case {
        const char* identifier;  // as the profile writes it
        const char* kind;
        const char* why;  // the explanation's words for the slot
        std::optional<std::string> eisaId;
    };
    const Case cases[] = {
        {"\"ORV0000\"", "found", "found: ORV0000, identifier 0x00563e", "ORV0000"},
        {"0x563E", "found", "found: ORV0000, identifier 0x00563e", "ORV0000"},
        {"\"QRK5004\"", "other-board", "another maker's board (QRK5004, identifier 0x504b46)", "QRK5004"},
        {"0x04504B46", "other-board", "another maker's board (QRK5004, identifier 0x504b46)", "QRK5004"},
        {"\"AAA0000\"", "other-board", "another maker's board (AAA0000, identifier 0x002104)", "AAA0000"},
        {"\"ZZZFFFF\"", "other-board", "another maker's board (ZZZFFFF, identifier 0xff5a6b)", "ZZZFFFF"},
        // The first byte's top bit, which no identifier sets: no letters to show.
        {"0x000021FC", "other-board", "another maker's board (identifier 0x0021fc)", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string profile = std::string("[[eisa]]\nslot = 2\nidentifier = ") + c.identifier + "\n";
        const ToolRun text = RunMachine(profile, {"--explain"});
        EXPECT_NE(text.out.find("  slot 2   " + std::string(c.why)), std::string::npos) << c.identifier << ":\n" << text.out;
        const Page page = RunWithPage(profile, {"--explain", "--json"});
        const JsonRead doc = page.run.Doc();
        const size_t search = SearchIndex(doc, EISA_TYPE, "Eisa", 0);
        const JsonRead& place = doc["explanation"]["searches"][search]["places"][1];
        ASSERT_EQ(place["place"], "slot 2") << c.identifier;
        EXPECT_EQ(place["kind"], c.kind) << c.identifier;
        EXPECT_EQ(place["why"], c.why) << c.identifier;
        if (c.eisaId) EXPECT_EQ(place["finding"]["eisaId"], *c.eisaId) << c.identifier;
        else EXPECT_TRUE(place["finding"]["eisaId"].is_null()) << c.identifier;
        const std::optional<Cell> cell = CellOf(page.html, search, 1);
        ASSERT_TRUE(cell) << c.identifier;
        EXPECT_EQ(cell->title.substr(0, cell->title.find("   [")), std::string("slot 2: ") + c.why) << c.identifier;
    }
    // The slot before is empty, and has no name.
    const JsonRead empty = RunMachine("[[eisa]]\nslot = 2\nidentifier = \"QRK5004\"\n", {"--explain", "--json"}).Doc();
    const JsonRead& slot1 = empty["explanation"]["searches"][SearchIndex(empty, EISA_TYPE, "Eisa", 0)]["places"][0];
    EXPECT_EQ(slot1["why"], "empty slot");
    EXPECT_TRUE(slot1["finding"]["eisaId"].is_null());

    for (const char* malformed : {"\"QRK500\"", "\"qrk5004\"", "\"QRK50G4\"", "\"1RK5004\""}) {
        const ProfileFile file(std::string("[[eisa]]\nslot = 2\nidentifier = ") + malformed + "\n");
        const ToolRun run = RunTool({"--machine", file.path, "--explain"});
        EXPECT_EQ(run.status, EXIT_USAGE) << malformed;
        EXPECT_EQ(run.out, "") << malformed;
        EXPECT_EQ(run.err, "ncdetect: " + file.path + ":3: EISA identifier " + malformed +
                               " is not three capital letters and four hex digits, like \"ORV0000\" (or give the compressed number, like 0x563E)\n");
    }
}

TEST(NcdetectHtml, OutsideTextComesOutAsText) {
    // A description, a manufacturer and a file name that would be markup if they were written as they are.
    const std::string hostile = "</title><script>alert(1)</script><b class=\"x\" title='y'>&amp;";
    const TemporaryFolder folder;
    const std::string path = folder.File("ncdetect-html-<i>&\"'.toml");
    std::string quoted;
    for (char c : hostile) quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
    std::ofstream(path) << "description = \"" << quoted << "\"\n" << AT_BOARD;
    const std::string pageFile = folder.File("page.html");
    const ToolRun run = RunTool({"--machine", path, "--html", pageFile}, InstalledAt(0x1A20, hostile));
    ASSERT_EQ(run.status, EXIT_FOUND) << run.err;
    const std::string html = ReadFile(pageFile);
    const std::string escaped = "&lt;/title&gt;&lt;script&gt;alert(1)&lt;/script&gt;&lt;b class=&quot;x&quot; title=&#39;y&#39;&gt;&amp;amp;";
    EXPECT_NE(html.find(escaped), std::string::npos);                        // the description
    EXPECT_NE(html.find("&quot;" + escaped + "&quot;, not"), std::string::npos);  // the card's manufacturer, as CardWords quotes it
    EXPECT_NE(html.find(folder.path + "/ncdetect-html-&lt;i&gt;&amp;&quot;&#39;.toml"), std::string::npos);
    EXPECT_EQ(html.find("<script>alert"), std::string::npos);
    EXPECT_EQ(html.find("<i>"), std::string::npos);
    EXPECT_EQ(html.find("<b class"), std::string::npos);
    // One title and one script: the page's own.
    EXPECT_EQ(html.find("<title>", html.find("<title>") + 1), std::string::npos);
    EXPECT_EQ(html.find("<script>", html.find("<script>") + 1), std::string::npos);
}

TEST(NcdetectHtml, TheReportIsTheSameWithAPageOrWithout) {
    const std::string profile = AT_BOARD + "[[board]]\nkind = \"ATE\"\nbase = 0x1A20\nirq = 3\ndma = 6\n";
    const std::vector<std::vector<std::string>> options = {{}, {"--json"}, {"--explain"}, {"--explain", "--json"}, {"--trace"}};
    const ProfileFile machine(profile), page("");
    for (std::vector<std::string> o : options) {
        o.insert(o.begin(), {"--machine", machine.path});
        const ToolRun without = RunTool(o, InstalledAt(0x3A20));
        o.insert(o.end(), {"--html", page.path});
        const ToolRun with = RunTool(o, InstalledAt(0x3A20));
        EXPECT_EQ(with.status, without.status);
        EXPECT_EQ(with.out, without.out) << ::testing::PrintToString(o);
        EXPECT_EQ(with.err, "");
        EXPECT_NE(ReadFile(page.path).find("</html>"), std::string::npos);
    }
}

TEST(NcdetectHtml, APageThatCannotBeWrittenStopsNcdetectWithItsReason) {
    struct Case {
        std::string page;
        std::vector<std::string> more;
        std::string message;
        const char* kind;
    };
    const TemporaryFolder folder;
    const std::string absent = folder.File("no-such-folder/x.html"), unwritten = folder.File("unwritten.html");
    const Case cases[] = {
        {absent, {}, "ncdetect: cannot write the page " + absent + ": No such file or directory\n", "output"},
        {folder.path, {}, "ncdetect: cannot write the page " + folder.path + ": Is a directory\n", "output"},
        {"/dev/full", {}, "ncdetect: cannot write the page /dev/full: No space left on device\n", "output"},
        {"", {}, "ncdetect: --html needs the name of the file to write\n", "usage"},
        {unwritten, {"--verify", "MSORVMPISA", "--bus", "Isa:0", "IOLOCATION=0xa20"},
         "ncdetect: --html pictures the whole detection: it does not go with --verify or --catalogue\n", "usage"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--html", c.page};
        args.insert(args.end(), c.more.begin(), c.more.end());
        const ToolRun text = RunMachine(AT_BOARD, args);
        EXPECT_EQ(text.status, EXIT_USAGE) << c.page;
        EXPECT_EQ(text.err, c.message);
        EXPECT_EQ(text.out, "") << c.page << ": nothing is reported";
        args.push_back("--json");
        const JsonRead error = RunMachine(AT_BOARD, args).Doc()["error"];
        EXPECT_EQ(error["kind"], c.kind) << c.page;
        EXPECT_EQ(error["status"], EXIT_USAGE);
    }
    EXPECT_NE(access(unwritten.c_str(), F_OK), 0);
}

}  // namespace
