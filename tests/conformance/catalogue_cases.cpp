/*
 * Checks what the library answers about its adapter types: their names, parameter lists, value
 * ranges and refusals. RunCatalogueCases wraps the exports in a CarefulCaller and sends its calls
 * through that wrapper, one named case after another. The count of types and the two fixed answers
 * come first, then each row of TypeCases goes through CheckType, and numbers that name no type
 * come last. Buffers hold a marker before they are handed over, so a refusal that still writes is
 * told from one that does not. Results collect in the shared CheckReport, so a failed check does
 * not stop the ones after it.
 */
#include <string.h>

#include "testkit/careful_caller.h"
#include "testkit/conformance.h"

namespace {

using Values = std::vector<uint32_t>;
using Strings = std::vector<std::u16string>;

// The parameter lists, string by string, and the room each needs.
const Strings SLOT_LIST = {u"SLOTNUMBER", u"000", u"00100", u"DMACHANNEL", u"000", u"00100",
                           u"MULTIPROCESSOR", u"000", u"00100"};
// Room 92: each string counts with its terminator, so the four parameters take 21 + 21 + 24 + 25 =
// 91, and the terminator that closes the list makes 92. A changed string here needs a new maskRoom
// in every row that points to the list.
const Strings PORT_LIST_A = {u"IOLOCATION", u"000", u"00100", u"DMACHANNEL", u"000", u"00100",
                             u"INTERRUPTNUMBER", u"000", u"000", u"MULTIPROCESSOR", u"000", u"00100"};
// Differs from PORT_LIST_A only in the last string of INTERRUPTNUMBER, two characters longer,
// hence room 94 instead of 92.
const Strings PORT_LIST_B = {u"IOLOCATION", u"000", u"00100", u"DMACHANNEL", u"000", u"00100",
                             u"INTERRUPTNUMBER", u"000", u"00100", u"MULTIPROCESSOR", u"000", u"00100"};
// Differs from PORT_LIST_A only in the last string of DMACHANNEL, two characters shorter, hence
// room 90.
const Strings PORT_LIST_C = {u"IOLOCATION", u"000", u"00100", u"DMACHANNEL", u"000", u"000",
                             u"INTERRUPTNUMBER", u"000", u"000", u"MULTIPROCESSOR", u"000", u"00100"};

struct RangeCase {
    std::u16string name;
    Values values;
};

// One row per type. CheckType adds small offsets to `global` to reach the type's texts, while the
// mask and range calls take `global` itself.
struct TypeCase {
    int32_t global;
    std::u16string option;
    std::u16string description;
    std::u16string searchOrder;
    const Strings* parameters;
    // Counted in char16_t, not bytes, with the terminator of each string and the one that closes
    // the list: 68 for SLOT_LIST.
    int32_t maskRoom;
    std::vector<RangeCase> ranges;  // every parameter the type's module answers
    std::vector<std::u16string> refused;  // names its module answers with 13
};

// Both ends are included, so Slots(1, 10) gives ten values. A `from` above `to` gives an empty
// list.
Values Slots(uint32_t from, uint32_t to) {
    Values v;
    for (uint32_t s = from; s <= to; ++s) v.push_back(s);
    return v;
}

const Values MP = {0, 1};
const Values ISA_BASES = {0x0A20, 0x1A20, 0x2A20, 0x3A20};
const Values NIMBLE_BASES = {0x4A20, 0x4E20, 0x6A20, 0x6E20};
const Values PNP_BASES = {0x1A20, 0x2A20, 0x3A20, 0x0140, 0x0920, 0x0940, 0x0960, 0x0980, 0x0A20,
                          0x0A40, 0x0A60, 0x0A80, 0x0AA0, 0x0B20, 0x0B40, 0x0B60, 0x0B80};
const Values PCMCIA_BASES = {0x0300, 0x1A20, 0x2A20, 0x3A20, 0x0140, 0x0920, 0x0940, 0x0960, 0x0980,
                             0x0A20, 0x0A40, 0x0A60, 0x0A80, 0x0AA0, 0x0B20, 0x0B40, 0x0B60, 0x0B80};
const Values ISA_IRQS = {3, 2, 5, 7, 10, 11, 12, 15};
// 65535 comes before the slots 0 to 31, which makes 33 values. The order counts, because CheckType
// compares the whole range as a sequence.
Values PciSlots() {
    Values v = {65535};
    for (uint32_t s = 0; s <= 31; ++s) v.push_back(s);
    return v;
}

// The lower-case spelling of a name the slot types do answer shows that names are matched with
// their case. The first two names belong to the port types.
const std::vector<std::u16string> SLOT_REFUSED = {u"IOLOCATION", u"INTERRUPTNUMBER", u"ADAPTERTYPE", u"dmachannel", u""};
// DMA is only the beginning of DMACHANNEL, so a match on a prefix would show up here.
const std::vector<std::u16string> PORT_REFUSED = {u"SLOTNUMBER", u"ADAPTERTYPE", u"iolocation", u"DMA", u""};

// The globals run from 1000 to 2200 in steps of 100, the same 13 numbers CheckCounting walks
// through, so a type added here needs that loop and its end number changed too. The order within
// each value list is the order the library must give.
std::vector<TypeCase> TypeCases() {
    return {
        {1000, u"VIRIZEREDUV", u"Orvell 16/4 Eisa Tokencard/Bridgecard", u"900", &SLOT_LIST, 68,
         {{u"SLOTNUMBER", Slots(1, 15)}, {u"DMACHANNEL", {500}}, {u"MULTIPROCESSOR", MP}}, SLOT_REFUSED},
        {1100, u"MSORVMPISA", u"Orvell 16/4 AT Tokencard/Bridgecard", u"902", &PORT_LIST_C, 90,
         {{u"IOLOCATION", ISA_BASES}, {u"INTERRUPTNUMBER", ISA_IRQS}, {u"DMACHANNEL", {5, 1, 3, 0, 6}},
          {u"MULTIPROCESSOR", MP}}, PORT_REFUSED},
        {1200, u"MSORVMPATE", u"Orvell 16/4 ATE Tokencard", u"902", &PORT_LIST_B, 94,
         {{u"IOLOCATION", ISA_BASES}, {u"INTERRUPTNUMBER", ISA_IRQS}, {u"DMACHANNEL", {5, 3, 0, 6}},
          {u"MULTIPROCESSOR", MP}}, PORT_REFUSED},
        {1300, u"MSORVMPISAD", u"Orvell 16/4 ISA Desk Tokencard", u"902", &PORT_LIST_A, 92,
         {{u"IOLOCATION", ISA_BASES}, {u"INTERRUPTNUMBER", ISA_IRQS}, {u"DMACHANNEL", {0}}, {u"MULTIPROCESSOR", MP}},
         PORT_REFUSED},
        {1400, u"MSORVMPISADP", u"Orvell 16/4 ISA Desk Plus Tokencard", u"902", &PORT_LIST_B, 94,
         {{u"IOLOCATION", ISA_BASES}, {u"INTERRUPTNUMBER", ISA_IRQS}, {u"DMACHANNEL", {0}}, {u"MULTIPROCESSOR", MP}},
         PORT_REFUSED},
        {1500, u"MSORVMPPC", u"Orvell 16/4 PC Tokencard", u"902", &PORT_LIST_C, 90,
         {{u"IOLOCATION", ISA_BASES}, {u"INTERRUPTNUMBER", {3, 2, 5, 7}}, {u"DMACHANNEL", {0}}, {u"MULTIPROCESSOR", MP}},
         PORT_REFUSED},
        {1600, u"MSORVMPNB16", u"Orvell Nimble 16 Tokencard", u"901", &PORT_LIST_A, 92,
         {{u"IOLOCATION", NIMBLE_BASES}, {u"INTERRUPTNUMBER", {3, 2, 7}}, {u"DMACHANNEL", {0}}, {u"MULTIPROCESSOR", MP}},
         PORT_REFUSED},
        {1700, u"MSORVMPPNP", u"Orvell 16/4 ISA PnP Tokencard", u"903", &PORT_LIST_A, 92,
         {{u"IOLOCATION", PNP_BASES}, {u"INTERRUPTNUMBER", {3, 2, 7, 9, 10, 11, 15}}, {u"DMACHANNEL", {0}},
          {u"MULTIPROCESSOR", MP}}, PORT_REFUSED},
        {1800, u"MSORVMPMCA", u"Orvell 16/4 MC16 Tokencard", u"900", &SLOT_LIST, 68,
         {{u"SLOTNUMBER", Slots(1, 10)}, {u"DMACHANNEL", {500}}, {u"MULTIPROCESSOR", MP}}, SLOT_REFUSED},
        {1900, u"MSORVMPMC32", u"Orvell 16/4 MC32 Tokencard", u"900", &SLOT_LIST, 68,
         {{u"SLOTNUMBER", Slots(1, 10)}, {u"DMACHANNEL", {500}}, {u"MULTIPROCESSOR", MP}}, SLOT_REFUSED},
        {2000, u"MSORVMPPCI", u"Orvell 16/4 PCI Tokencard", u"900", &SLOT_LIST, 68,
         {{u"SLOTNUMBER", PciSlots()}, {u"DMACHANNEL", {0, 501}}, {u"MULTIPROCESSOR", MP}}, SLOT_REFUSED},
        {2100, u"MSORVMPPCIBM", u"Orvell 16/4 PCI Tokencard (BM)", u"900", &SLOT_LIST, 68,
         {{u"SLOTNUMBER", PciSlots()}, {u"DMACHANNEL", {500, 0}}, {u"MULTIPROCESSOR", MP}}, SLOT_REFUSED},
        {2200, u"MSORVMPPCMCIA", u"Orvell 16/4 PCMCIA Tokencard", u"903", &PORT_LIST_A, 92,
         {{u"IOLOCATION", PCMCIA_BASES}, {u"INTERRUPTNUMBER", {10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15}},
          {u"DMACHANNEL", {0}}, {u"MULTIPROCESSOR", MP}}, PORT_REFUSED},
    };
}

constexpr char16_t UNTOUCHED = 0xBEEF;
// Larger than every exact room in the table, the largest being 94, so calls with ROOM are not
// refused for lack of space.
constexpr int32_t ROOM = 256;

struct Buffer {
    char16_t text[ROOM];
    Buffer() { Fill(); }
    void Fill() {
        for (char16_t& c : text) c = UNTOUCHED;
    }
    // The first character stands for the whole buffer: a text or a lone terminator written from
    // the start replaces the marker there.
    bool Untouched() const { return text[0] == UNTOUCHED; }
};

std::string Name(const char* what, int32_t number) { return std::string(what) + "(" + std::to_string(number) + ")"; }

std::string Result(uint32_t actual, uint32_t expected) {
    return " gave " + std::to_string(actual) + ", expected " + std::to_string(expected);
}

// One identify text: refused with 122 and nothing written one character short, given with its terminator
// at the exact room.
void CheckIdentifyText(const NCDETECT_EXPORTS& x, CheckReport& report, int32_t number, const std::u16string& text,
                       int32_t exactRoom) {
    Buffer b;
    // An option of 10 characters has exact room 11, so this call offers 10, where the characters
    // would fit but not their terminator.
    uint32_t r = x.Identify(number, b.text, exactRoom - 1);
    report.Check(r == ERROR_INSUFFICIENT_BUFFER_RESULT && b.Untouched(),
                 Name("Identify", number) + " size " + std::to_string(exactRoom - 1) + Result(r, 122) +
                     (b.Untouched() ? "" : ", and its buffer written"));
    r = x.Identify(number, b.text, exactRoom);
    report.Check(r == NO_ERROR_RESULT && std::u16string(b.text) == text,
                 Name("Identify", number) + " gave '" + Narrow(b.text) + "' (" + std::to_string(r) + "), expected '" +
                     Narrow(text) + "'");
}

void CheckCounting(const NCDETECT_EXPORTS& x, CheckReport& report) {
    // Reason 1 comes twice and 0 last, each answered with 1. The Identify calls below follow the 0
    // and must still succeed.
    for (uint32_t reason : {1u, 1u, 2u, 3u, 0u}) {
        const uint32_t r = x.InitialInit(nullptr, reason, nullptr);
        report.Check(r == 1, "InitialInit reason " + std::to_string(reason) + " gave " + std::to_string(r));
    }
    Buffer b;
    for (int32_t g = 0; g < 13; ++g) {
        const int32_t number = 1000 + 100 * g;
        const uint32_t r = x.Identify(number, b.text, ROOM);
        report.Check(r == NO_ERROR_RESULT, Name("Identify", number) + Result(r, 0));
    }
    // 2300 is the first number after the last type. Its answer 259 differs from the 87 for other
    // bad numbers, so a caller counting upwards can tell the end of the list from a mistake.
    const uint32_t past = x.Identify(2300, b.text, ROOM);
    report.Check(past == ERROR_NO_MORE_ITEMS_RESULT, "Identify(2300)" + Result(past, 259));
}

void CheckFixedIdentify(const NCDETECT_EXPORTS& x, CheckReport& report) {
    struct Case {
        int32_t index;
        int32_t shortRoom;
        std::u16string text;
    };
    // These two answers refuse a short buffer with 8, not with the 122 of the type texts. The
    // second has 10 characters and a terminator, yet room 11 is still refused and 12 is the first
    // that serves.
    for (const Case& c : {Case{0, 3, u"0x0"}, Case{1, 11, u"0x10920301"}}) {
        Buffer b;
        uint32_t r = x.Identify(c.index, b.text, c.shortRoom);
        report.Check(r == ERROR_NOT_ENOUGH_MEMORY_RESULT && b.Untouched(),
                     Name("Identify", c.index) + " size " + std::to_string(c.shortRoom) + Result(r, 8));
        // A negative room must count as too small. Taken as an unsigned number it would look huge
        // and the call would succeed.
        r = x.Identify(c.index, b.text, -1);
        report.Check(r == ERROR_NOT_ENOUGH_MEMORY_RESULT, Name("Identify", c.index) + " size -1" + Result(r, 8));
        r = x.Identify(c.index, b.text, c.shortRoom + 1);
        report.Check(r == NO_ERROR_RESULT && std::u16string(b.text) == c.text,
                     Name("Identify", c.index) + " gave '" + Narrow(b.text) + "'");
    }
}

void CheckType(const NCDETECT_EXPORTS& x, CheckReport& report, const TypeCase& t) {
    CheckIdentifyText(x, report, t.global + 0, t.option, static_cast<int32_t>(t.option.size()) + 1);
    CheckIdentifyText(x, report, t.global + 1, t.description, static_cast<int32_t>(t.description.size()) + 1);
    CheckIdentifyText(x, report, t.global + 2, u"Orvell Networks", 16);
    // The search order is given room 5, whatever its length.
    CheckIdentifyText(x, report, t.global + 3, t.searchOrder, 5);
    Buffer b;
    // A type owns a block of 100 numbers but answers only offsets 0 to 3. These are the first
    // offset after them, one in the middle and the last of the block.
    for (int32_t k : {4, 50, 99}) {
        const uint32_t r = x.Identify(t.global + k, b.text, ROOM);
        report.Check(r == ERROR_INVALID_PARAMETER_RESULT, Name("Identify", t.global + k) + Result(r, 87));
    }

    // The buffer was not refilled after the three refused Identify calls, so the marker checked
    // next also shows that those calls wrote nothing.
    uint32_t r = x.QueryMask(t.global, b.text, t.maskRoom - 1);
    report.Check(r == ERROR_NOT_ENOUGH_MEMORY_RESULT && b.Untouched(),
                 Name("QueryMask", t.global) + " size " + std::to_string(t.maskRoom - 1) + Result(r, 8));
    // At its exact room and with room to spare: past the list, the room is the caller's.
    for (const int32_t room : {t.maskRoom, ROOM}) {
        // Without the refill, the list left by the exact-room call could pass for the answer to
        // the call with room 256.
        b.Fill();
        r = x.QueryMask(t.global, b.text, room);
        report.Check(r == NO_ERROR_RESULT && SplitMultiString(b.text, room) == *t.parameters &&
                         b.text[t.maskRoom - 1] == 0 && b.text[t.maskRoom - 2] == 0,
                     Name("QueryMask", t.global) + " size " + std::to_string(room) + " list" + Result(r, 0));
    }

    for (const RangeCase& range : t.ranges) {
        const std::string what = Name("ParamRange", t.global) + " " + Narrow(range.name);
        const int32_t n = static_cast<int32_t>(range.values.size());
        uint32_t values[64];
        // The count goes in as room and comes back as the number of values. A range of one value
        // is offered room 0 here, and a refusal must leave the count as it was rather than put the
        // needed number in it.
        int32_t count = n - 1;
        r = x.ParamRange(t.global, range.name.c_str(), values, &count);
        report.Check(r == ERROR_INSUFFICIENT_BUFFER_RESULT && count == n - 1, what + " one short" + Result(r, 122));
        count = 64;
        r = x.ParamRange(t.global, range.name.c_str(), values, &count);
        // The count is used only after a success; after a refusal `got` stays empty and the
        // message shows an empty list.
        const Values got(values, values + (r == NO_ERROR_RESULT ? count : 0));
        report.Check(r == NO_ERROR_RESULT && got == range.values,
                     what + " gave {" + Describe(got) + "}, expected {" + Describe(range.values) + "}");
    }
    for (const std::u16string& name : t.refused) {
        uint32_t values[64];
        int32_t count = 64;
        r = x.ParamRange(t.global, name.c_str(), values, &count);
        report.Check(r == ERROR_INVALID_DATA_RESULT && count == 64,
                     Name("ParamRange", t.global) + " '" + Narrow(name) + "'" + Result(r, 13));
    }
}

// Numbers that name no type, and sub-indices where only 0 is allowed.
void CheckNumbering(const NCDETECT_EXPORTS& x, CheckReport& report) {
    Buffer b;
    struct IdentifyCase {
        int32_t number;
        uint32_t result;
        std::u16string text;
    };
    // 999 lies just below the first type, and -1000 must not be taken for 1000. From 2300 on the
    // answer turns to 259. The numbers that succeed split into type and offset: 1501 is offset 1
    // of type 1500, 2203 offset 3 of type 2200.
    for (const IdentifyCase& c : {IdentifyCase{5, 87, u""}, IdentifyCase{999, 87, u""}, IdentifyCase{-1000, 87, u""},
                                  IdentifyCase{2300, 259, u""}, IdentifyCase{2399, 259, u""},
                                  IdentifyCase{1501, 0, u"Orvell 16/4 PC Tokencard"}, IdentifyCase{2203, 0, u"903"},
                                  IdentifyCase{2101, 0, u"Orvell 16/4 PCI Tokencard (BM)"}}) {
        b.Fill();
        const uint32_t r = x.Identify(c.number, b.text, ROOM);
        report.Check(r == c.result && (c.result != 0 ? b.Untouched() : std::u16string(b.text) == c.text),
                     Name("Identify", c.number) + Result(r, c.result));
    }

    // 1650 and 1001 lie inside the blocks of real types, so rounding down to the block would
    // accept them wrongly.
    for (int32_t number : {999, 1650, 2300, 1001, -5, 0}) {
        uint32_t token = 0x1234, confidence = 0x5678;
        uint32_t r = x.FirstNext(number, 2, 0, 1, &token, &confidence);
        report.Check(r == ERROR_INVALID_PARAMETER_RESULT && token == 0x1234 && confidence == 0x5678,
                     Name("FirstNext", number) + Result(r, 87) + " and outputs untouched");
        // A non-null start value makes any write visible, a null pointer included.
        void* handle = &token;
        r = x.CreateHandle(number, 2, 0, &handle);
        report.Check(r == ERROR_INVALID_PARAMETER_RESULT && handle == &token, Name("CreateHandle", number) + Result(r, 87));
        // A handle given out where none should be is closed again, so that no later case meets it in the
        // library's list of handles.
        if (r == NO_ERROR_RESULT && handle != &token && handle != nullptr) x.CloseHandle(handle);
        b.Fill();
        r = x.QueryMask(number, b.text, ROOM);
        report.Check(r == ERROR_INVALID_PARAMETER_RESULT && b.Untouched(), Name("QueryMask", number) + Result(r, 87));
        uint32_t values[4];
        int32_t count = 4;
        // Every type answers MULTIPROCESSOR, so the refusal can only come from the number.
        r = x.ParamRange(number, u"MULTIPROCESSOR", values, &count);
        report.Check(r == ERROR_INVALID_PARAMETER_RESULT && count == 4, Name("ParamRange", number) + Result(r, 87));
    }

    b.Fill();
    // The casts give both elements one type, without which the list could not be deduced. The null
    // name goes with a null buffer and room 0, the real name with a proper buffer, and both must
    // be refused with 87.
    for (const char16_t* name : {static_cast<const char16_t*>(u"IOLOCATION"), static_cast<const char16_t*>(nullptr)}) {
        const uint32_t r = x.QueryParameterName(name, name ? b.text : nullptr, name ? ROOM : 0);
        report.Check(r == ERROR_INVALID_PARAMETER_RESULT && b.Untouched(), "QueryParameterName" + Result(r, 87));
    }
}

}  // namespace

void RunCatalogueCases(const NCDETECT_EXPORTS& exports, CheckReport& report, ImportCounter* imports) {
    // `x` refers into `careful`, which therefore has to live until the last case has ended.
    CarefulCaller careful(exports, report, imports);
    const NCDETECT_EXPORTS& x = careful.Exports();
    careful.BeginCase("the types counted");
    CheckCounting(x, report);
    careful.BeginCase("identify answers 0 and 1");
    CheckFixedIdentify(x, report);
    for (const TypeCase& t : TypeCases()) {
        careful.BeginCase("type " + std::to_string(t.global) + " " + Narrow(t.option));
        CheckType(x, report, t);
    }
    careful.BeginCase("numbers that name no type");
    CheckNumbering(x, report);
    careful.EndCase();
}
