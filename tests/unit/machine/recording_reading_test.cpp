// How a recording reads a call that failed, and how it writes a name: a failure is "failed" and a code that is
// not 0, written in either base; anything else after a call is refused with its reason; and a recorded name, with
// whatever characters a file name may hold, reads back as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/profile.h"
#include "machine/recording_format.h"
#include "sim/hardware.h"

namespace {

TEST(RecordingReading, AFailureIsFailedAndACodeThatIsNotZero) {
    struct Case {
        bool pci;
        const char* text;
        bool read;
        uint32_t result;    // of the call read
        const char* why;    // a part of the reason, where it is refused
    };
    const Case cases[] = {
        {false, "read 0x4f", true, 0, ""},
        {false, "read 0x4f failed 0xc0000001", true, sim::HW_CALL_FAILED, ""},
        {false, "write 0x01 failed 4294967295", true, 0xFFFFFFFF, ""},
        {false, "read 0x4f failed 0x0", false, 0, "expected nothing or failed 0xCODE after the call"},
        {false, "read 0x4f failed 0", false, 0, "expected nothing or failed 0xCODE after the call"},
        {false, "read 0x4f failed", false, 0, "expected nothing or failed 0xCODE after the call"},
        {false, "read 0x4f fails 0xc0000001", false, 0, "found 'fails'"},
        {false, "read 0x4f failed 0xc0000001 twice", false, 0, "expected nothing or failed 0xCODE after the call"},
        {false, "read 0x4f failed 0x100000000", false, 0, "expected nothing or failed 0xCODE after the call"},
        {false, "check 32 in use", true, sim::HW_PORTS_IN_USE, ""},
        {false, "check 32 failed 0xc0000043", true, sim::HW_PORTS_IN_USE, ""},
        {false, "check 32 in", false, 0, "expected nothing or failed 0xCODE after the call"},
        {false, "check 32 in use now", false, 0, "expected nothing or failed 0xCODE after the call"},
        {false, "check 32 on use", false, 0, "found 'on'"},
        {true, "0x2c, 4 bytes: failed 0xc0000001", true, sim::HW_CALL_FAILED, ""},
        {true, "0x2c, 4 bytes: failed 0x0", false, 0, "after the length comes failed 0xCODE"},
        {true, "0x2c, 4 bytes: failed", false, 0, "after the length comes failed 0xCODE"},
        {true, "0x2c, 4 bytes: 5c 1d 01 00", false, 0, "after the length comes failed 0xCODE"},
        {true, "0x2c, 4 words: failed 0xc0000001", false, 0, "a failed PCI read names its length"},
    };
    for (const Case& c : cases) {
        CallLog steps;
        std::string why;
        const bool read = c.pci ? ParsePciSteps(c.text, &steps, &why) : ParsePortSteps(c.text, &steps, &why);
        EXPECT_EQ(read, c.read) << '"' << c.text << "\" is " << (read ? "read" : "refused: " + why);
        if (read && c.read) {
            ASSERT_EQ(steps.Size(), 1u) << c.text;
            EXPECT_EQ(steps[0].result, c.result) << c.text << ": the call's result";
        }
        if (!c.read) {
            EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
        }
    }
}

// Every character a name can hold, written in a recording and read back by the TOML reader as it was: the
// quote and the backslash escaped, the controls and DEL as \u00XX, everything else as it is.
TEST(RecordingReading, ANameIsWrittenSoThatItReadsBackAsItWas) {
    struct Case {
        const char* what;
        std::string name;
        const char* written;
    };
    const Case cases[] = {
        {"plain", "isa-desktop.toml", "\"isa-desktop.toml\""},
        {"a quote", "a \"b\".toml", "\"a \\\"b\\\".toml\""},
        {"a backslash", "c:\\machines\\a.toml", "\"c:\\\\machines\\\\a.toml\""},
        {"a tab and a line end", "a\tb\nc", "\"a\\u0009b\\u000Ac\""},
        {"the unit separator", "a\x1F" "b", "\"a\\u001Fb\""},
        {"DEL", "a\x7F" "b", "\"a\\u007Fb\""},
        {"UTF-8", "Caf\xC3\xA9.toml", "\"Caf\xC3\xA9.toml\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TomlQuoted(c.name), c.written) << c.what;
        RecordingHeader header;
        header.from = c.name;
        const std::string text = RecordingHeaderText(header, 0);
        MachineProfile profile;
        RegFileProblem problem;
        ASSERT_TRUE(ParseMachineProfile(text, "named.rec.toml", &profile, &problem)) << c.what << ": " << problem.Describe() << "\n" << text;
        ASSERT_TRUE(profile.recording.has_value()) << c.what;
        EXPECT_EQ(profile.recording->from, c.name) << c.what << ": the name read back is not the name recorded";
    }
}

}  // namespace
