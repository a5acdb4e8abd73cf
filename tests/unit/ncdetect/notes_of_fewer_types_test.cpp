// What the report notes of a board no search finds, with a library that has fewer types than this one: a board
// that none of the library's types probes has no bases to be named, so no note names the types that examine it.
#include <gtest/gtest.h>

#include <string>

#include "detect/orvncdet.h"
#include "testkit/ncdetect_run.h"

namespace {

// A library whose catalogue ends after its first type, 1000: none of the ISA types is there.
uint32_t NCDETECT_API FirstTypeOnly(int32_t index, char16_t* buffer, int32_t size) {
    if (index >= 1100) return ERROR_NO_MORE_ITEMS_RESULT;
    return NcDetectIdentify(index, buffer, size);
}

TEST(NotesOfFewerTypes, ABoardNoTypeProbesIsNotNotedWithTypesThatExamineIt) {
    struct Case {
        const char* what;
        std::string board;
    };
    const Case cases[] = {
        {"an ISA family board at a base the library's ISA types would not examine", "kind = \"AT\"\nbase = 0x0300\n"},
        {"a Nimble 16 board", "kind = \"Nimble 16\"\nbase = 0x0B20\nidentifier = 0\n"},
    };
    const auto doctor = [](NCDETECT_EXPORTS& x) { x.Identify = FirstTypeOnly; };
    for (const Case& c : cases) {
        const ProfileFile machine("[[board]]\n" + c.board);
        const ToolRun run = RunTool({"--machine", machine.path, "--json"}, {}, doctor);
        EXPECT_EQ(run.status, EXIT_NOTHING) << c.what << "\n" << run.err;
        const JsonRead doc = run.Doc();
        EXPECT_EQ(doc["library"]["types"], 1) << c.what << ": the library's catalogue";
        EXPECT_EQ(doc["notes"], Json::array()) << c.what << ": a note names types that examine the board, though none does";
    }
}

}  // namespace
