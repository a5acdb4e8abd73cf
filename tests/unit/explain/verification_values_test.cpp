// Which values a refused configuration's story holds against the adapter once the library's test found it: the
// place is where the library tested, so the place typed is never one of them, however ncdetect reads it; a word
// for MULTIPROCESSOR is the 0 the library reads, and differs from a machine of more than one processor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/ncdetect_run.h"

namespace {

TEST(VerificationValues, TheStoryHoldsAgainstTheAdapterOnlyTheValuesThatDiffer) {
    struct Case {
        const char* what;
        std::string machine;
        std::vector<std::string> request;
        std::vector<std::string> reasons;
        std::string place;  // where the library tested
    };
    const Case cases[] = {
        {"a slot the library reads otherwise (0X4 is slot 0 to it), where an adapter is, and another DMA channel",
         "[[pci]]\nbus = 0\nslot = 0\nkind = \"PCI\"\n",
         {"MSORVMPPCI", "--bus", "PCIBus:0", "SLOTNUMBER=0X4", "DMACHANNEL=501", "MULTIPROCESSOR=0"},
         {"DMACHANNEL 501: the adapter reports 0"},
         "slot 0"},
        {"a word for MULTIPROCESSOR on a machine of two processors",
         "processors = 2\n[[board]]\nkind = \"ATE\"\nbase = 0x1A20\nirq = 3\ndma = 6\n",
         {"MSORVMPATE", "--bus", "Isa:0", "IOLOCATION=0x1a20", "DMACHANNEL=6", "INTERRUPTNUMBER=3", "MULTIPROCESSOR=yes"},
         {"MULTIPROCESSOR yes: the machine's value is 1"},
         "0x1a20"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--verify"};
        args.insert(args.end(), c.request.begin(), c.request.end());
        args.insert(args.end(), {"--explain", "--json"});
        const ToolRun run = RunMachine(c.machine, args);
        EXPECT_EQ(run.status, EXIT_NOTHING) << c.what << ": the library refuses\n" << run.err;
        const JsonRead story = run.Doc()["explanation"];
        EXPECT_EQ(story["reasons"], Json(c.reasons)) << c.what << ": the story's reasons against the values";
        EXPECT_EQ(story["test"]["place"], c.place) << c.what << ": the place the library tested";
    }
}

}  // namespace
