// What the machine's registry told the library is shown as it was told, mended once on its way out: a service
// name of a single-byte export holding 0xFC reads "OrvDüsen1", a manufacturer written in UTF-8 "Café", in the
// text, the JSON and the page alike, never with a '?' in place of the byte.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "testkit/ncdetect_run.h"
#include "testkit/temporary_folder.h"

namespace {

const std::string NETWORK_CARDS = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\\";

void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(MachineBytes, ARegistryStringIsShownAsTheLibraryReadIt) {
    TemporaryFolder folder;
    WriteFile(folder.File("m.reg"), "REGEDIT4\r\n\r\n[" + NETWORK_CARDS + "1]\r\n\"Manufacturer\"=\"Caf\xC3\xA9\"\r\n"
                                    "\"ServiceName\"=\"x\"\r\n\r\n[" + NETWORK_CARDS + "2]\r\n\"Manufacturer\"=\"Orvell\"\r\n"
                                    "\"ServiceName\"=\"OrvD\xFCsen1\"\r\n\r\n");
    WriteFile(folder.File("m.toml"), "[registry]\nfile = \"m.reg\"\n");
    const std::string profile = folder.File("m.toml"), page = folder.File("m.html");

    const ToolRun text = RunTool({"--machine", profile, "--explain", "--html", page});
    EXPECT_NE(text.out.find("card 1 (\"Caf\xC3\xA9\"): ignored by every search: its Manufacturer is \"Caf\xC3\xA9\""),
              std::string::npos) << text.out;
    EXPECT_NE(text.out.find("service OrvD\xC3\xBCsen1"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("OrvD?sen1"), std::string::npos);
    EXPECT_EQ(text.out.find("Caf??"), std::string::npos);

    const JsonRead doc = RunTool({"--machine", profile, "--explain", "--json"}).Doc();
    ASSERT_TRUE(HasEntry(doc["explanation"], "networkCards", 1));
    EXPECT_EQ(doc["explanation"]["networkCards"][0]["manufacturer"], "Caf\xC3\xA9");
    EXPECT_EQ(doc["explanation"]["networkCards"][1]["service"], "OrvD\xC3\xBCsen1");

    std::ifstream in(page, std::ios::binary);
    const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(html.find("OrvD\xC3\xBCsen1"), std::string::npos);
    EXPECT_NE(html.find("Caf\xC3\xA9"), std::string::npos);
}

}  // namespace
