// The verification's story of the values a person typed: which of them the library could not read, and which
// differ from the adapter's own. MULTIPROCESSOR is the machine's, not the adapter's: a word there reads as 0
// and is never "no number", and a number there is compared with the machine's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/ncdetect_run.h"

namespace {

TEST(VerificationStory, EachValueTypedIsReadAndComparedAsItsOwner) {
    const std::string ate = "[[board]]\nkind = \"ATE\"\nbase = 0x1A20\nirq = 3\ndma = 6\n";
    struct Case {
        const char* what;
        std::vector<std::string> values;
        int status;
        std::vector<std::string> reasons;
    };
    const Case cases[] = {
        {"every value the adapter's", {"IOLOCATION=0x1a20", "DMACHANNEL=6", "INTERRUPTNUMBER=3"}, 0, {}},
        {"a word for MULTIPROCESSOR", {"IOLOCATION=0x1a20", "DMACHANNEL=6", "INTERRUPTNUMBER=3", "MULTIPROCESSOR=yes"}, 0, {}},
        {"a word for MULTIPROCESSOR and a value missing", {"IOLOCATION=0x1a20", "DMACHANNEL=6", "MULTIPROCESSOR=yes"}, 1,
         {"INTERRUPTNUMBER is missing: the type needs INTERRUPTNUMBER"}},
        {"a word for the DMA channel", {"IOLOCATION=0x1a20", "DMACHANNEL=six", "INTERRUPTNUMBER=3"}, 1,
         {"DMACHANNEL=six is no number (0x2a20 or 10795)"}},
        {"a MULTIPROCESSOR that is not the machine's and another DMA channel",
         {"IOLOCATION=0x1a20", "DMACHANNEL=5", "INTERRUPTNUMBER=3", "MULTIPROCESSOR=1"}, 1,
         {"DMACHANNEL 5: the adapter reports 6", "MULTIPROCESSOR 1: the machine's value is 0"}},
        {"the place in decimal and another DMA channel", {"IOLOCATION=6688", "DMACHANNEL=5", "INTERRUPTNUMBER=3"}, 1,
         {"DMACHANNEL 5: the adapter reports 6"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--verify", "MSORVMPATE", "--bus", "Isa:0"};
        args.insert(args.end(), c.values.begin(), c.values.end());
        args.insert(args.end(), {"--explain", "--json"});
        const ToolRun run = RunMachine(ate, args);
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
        EXPECT_EQ(run.Doc()["explanation"]["reasons"], Json(c.reasons)) << c.what << ": the story's reasons";
    }
}

}  // namespace
