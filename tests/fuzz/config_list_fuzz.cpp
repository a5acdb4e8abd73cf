// Fuzzes the configuration lists the setup passes to the library, and the buffer sizes it gives for the
// configurations that come back.
//
// An input is three bytes of settings, then the list:
//   bytes 0-1  the size NcDetectQueryCfg is given, signed, little-endian; sizes above the buffer's room
//              are taken modulo the room plus one, and -32768 stands for the most negative 32-bit size;
//   byte 2     bit 0: the machine has two processors; bit 1: the handles are made for bus 1, which has no
//              adapters; bit 2: the PC Card is recorded at port 0xFEDCBA98 instead, off the I/O base list,
//              where only VerifyCfg binds a handle and whose text is longer than the room AppendParam keeps
//              for a value; bits 3-7: the value count NcDetectParamRange is given;
//   the rest   the list, UTF-16LE units. An odd last byte gets a 0 high byte, and two 0 units follow, so
//              the list is ended however the input ends; the list lies in a block of exactly its size.
//
// Otherwise the machine is the same for every input, all on bus 0: the EISA adapter in slot 3, the MC16
// adapter in Micro Channel slot 2 and the MC32 adapter in slot 3, the PC Card at 0xA20 with interrupt 11.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/param_strings.h"
#include "detect/orvncdet.h"
#include "sim/sim.h"
#include "testkit/registry_fixtures.h"

// Every input takes hundreds of blocks, most of them the simulator's: allocation stacks of four frames
// still name the library's routine and its caller, and 16 MiB of freed blocks held back still cover many
// inputs.
extern "C" const char* __asan_default_options() { return "malloc_context_size=4:quarantine_size_mb=16"; }

namespace {

constexpr size_t SETTINGS_SIZE = 3;
constexpr uint8_t TWO_PROCESSORS = 0x01;
constexpr uint8_t ON_BUS_1 = 0x02;
constexpr uint8_t FAR_PC_CARD = 0x04;
constexpr int COUNT_SHIFT = 3;
constexpr uint32_t FAR_PORT = 0xFEDCBA98;

// The QueryCfg buffer: room for any configuration, and guard units after whatever size it is given.
constexpr int32_t ROOM = 128;
constexpr int32_t GUARD = 16;
constexpr char16_t UNWRITTEN_UNIT = 0xA5A5;
constexpr uint32_t UNWRITTEN_VALUE = 0xA5A5A5A5;
constexpr int32_t VALUE_ROOM = 40;

// Strings of the list that are also tried as parameter names, values and ParamRange names.
constexpr size_t STRINGS_TRIED = 16;
constexpr size_t NAMES_FOR_RANGE = 6;

struct HandleType {
    int32_t type;
    uint32_t interfaceType;
    const char16_t* placeName;
};
constexpr HandleType HANDLE_TYPES[] = {
    {1000, INTERFACE_EISA, u"SLOTNUMBER"},
    {1800, INTERFACE_MICRO_CHANNEL, u"SLOTNUMBER"},
    {2200, INTERFACE_ISA, u"IOLOCATION"},
};

constexpr const char16_t* KNOWN_NAMES[] = {u"SLOTNUMBER",      u"DMACHANNEL", u"MULTIPROCESSOR", u"IOLOCATION",
                                           u"INTERRUPTNUMBER", u"IOLOC",      u"",               u"slotnumber"};

[[noreturn]] void Fail(const char* what) {
    fprintf(stderr, "config_list_fuzz: %s\n", what);
    abort();
}

void Require(bool holds, const char* what) {
    if (!holds) Fail(what);
}

// The strings of a list before the empty one that ends it.
std::vector<const char16_t*> ListStrings(const char16_t* list) {
    std::vector<const char16_t*> strings;
    for (const char16_t* s = list; *s != 0; s += std::char_traits<char16_t>::length(s) + 1) strings.push_back(s);
    return strings;
}

// The text after the first string equal to the name, or null when no string is.
const char16_t* ValueTextOf(const std::vector<const char16_t*>& strings, std::u16string_view name) {
    for (size_t i = 0; i < strings.size(); ++i)
        if (strings[i] == name) return i + 1 < strings.size() ? strings[i + 1] : u"";
    return nullptr;
}

std::u16string Widen(const char* text) { return std::u16string(text, text + strlen(text)); }

void CheckFindParamName(const char16_t* list, const std::vector<const char16_t*>& strings, const char16_t* name) {
    const char16_t* first = nullptr;
    for (const char16_t* s : strings) {
        if (s == std::u16string_view(name)) {
            first = s;
            break;
        }
    }
    Require(FindParamName(list, name) == first, "FindParamName does not answer the first string equal to the name");
}

uint32_t Parse(const char16_t* text, uint8_t* recognised) {
    uint32_t value = UNWRITTEN_VALUE;
    *recognised = 0xEE;
    ParseParamValue(text, &value, recognised);
    return value;
}

// Written out in hexadecimal and in decimal, between blanks and other text, a value reads back the same.
void CheckValueReadsBack(uint32_t value) {
    for (const char* format : {"0x%x", "  0x%X", "%u", " %u h"}) {
        char narrow[32];
        snprintf(narrow, sizeof narrow, format, value);
        const std::u16string text = Widen(narrow);
        uint8_t recognised;
        Require(Parse(text.c_str(), &recognised) == value && recognised == 1, "a written-out value does not read back");
    }
}

void CheckParseParamValue(const char16_t* text) {
    uint8_t recognised;
    const uint32_t value = Parse(text, &recognised);
    Require(recognised <= 1, "ParseParamValue's flag is neither 0 nor 1");
    Require(recognised == 1 || value == 0, "a text that is no number gives a value other than 0");
    const char16_t* start = text;
    while (*start == u' ') ++start;
    Require(recognised == (*start >= u'0' && *start <= u'9'), "ParseParamValue's flag disagrees with the text's start");
    if (recognised) CheckValueReadsBack(value);
}

// A list the library wrote into `room` units: name and value pairs ending within the room, every value in
// the form "0x%x". Answers its length, final empty string included.
int32_t CheckWrittenList(const char16_t* list, int32_t room, const std::vector<std::u16string>& names) {
    int32_t at = 0;
    size_t index = 0;
    while (true) {
        Require(at < room, "a configuration runs past its buffer");
        const char16_t* text = list + at;
        const int32_t length = static_cast<int32_t>(std::char_traits<char16_t>::length(text));
        Require(at + length < room, "a configuration runs past its buffer");
        at += length + 1;
        if (length == 0) break;
        if (index % 2 == 0) {
            Require(index / 2 < names.size() && text == names[index / 2], "a configuration names the wrong parameter");
        } else {
            uint8_t recognised;
            const uint32_t value = Parse(text, &recognised);
            char narrow[16];
            snprintf(narrow, sizeof narrow, "0x%x", value);
            Require(recognised == 1 && text == Widen(narrow), "a configuration value is not written as 0x%x");
        }
        ++index;
    }
    Require(index == 2 * names.size(), "a configuration lacks parameters");
    return at;
}

std::vector<std::u16string> ParametersOf(const HandleType& type) {
    if (type.interfaceType == INTERFACE_ISA) return {u"IOLOCATION", u"DMACHANNEL", u"INTERRUPTNUMBER", u"MULTIPROCESSOR"};
    return {u"SLOTNUMBER", u"DMACHANNEL", u"MULTIPROCESSOR"};
}

uint32_t ValueIn(const char16_t* list, const char16_t* name) {
    const char16_t* text = ValueTextOf(ListStrings(list), name);
    Require(text != nullptr, "a written configuration lacks a parameter");
    uint8_t recognised;
    return Parse(text, &recognised);
}

bool HoldsUnknownValue(const char16_t* list) {
    const std::vector<const char16_t*> strings = ListStrings(list);
    for (size_t i = 1; i < strings.size(); i += 2) {
        uint8_t recognised;
        if (Parse(strings[i], &recognised) == NO_VALUE) return true;
    }
    return false;
}

void CheckParamRange(int32_t type, const char16_t* name, int32_t given) {
    uint32_t values[VALUE_ROOM + 4];
    std::fill(std::begin(values), std::end(values), UNWRITTEN_VALUE);
    int32_t count = given;
    const uint32_t result = NcDetectParamRange(type, name, values, &count);
    Require(result == NO_ERROR_RESULT || result == ERROR_INVALID_DATA_RESULT || result == ERROR_INSUFFICIENT_BUFFER_RESULT,
            "ParamRange gives an unexpected result");
    if (result == NO_ERROR_RESULT)
        Require(count >= 0 && count <= given, "ParamRange answers more values than it had room for");
    else
        Require(count == given, "a failed ParamRange changed the count");
    const int32_t written = result == NO_ERROR_RESULT ? count : 0;
    for (int32_t i = written; i < VALUE_ROOM + 4; ++i)
        Require(values[i] == UNWRITTEN_VALUE, "ParamRange wrote past the values it answered");
}

void CheckHandle(const HandleType& type, uint32_t bus, const char16_t* list,
                 const std::vector<const char16_t*>& strings, int32_t size, bool twoProcessors) {
    void* handle = nullptr;
    Require(NcDetectCreateHandle(type.type, type.interfaceType, bus, &handle) == NO_ERROR_RESULT && handle != nullptr,
            "CreateHandle fails");

    const uint32_t verified = NcDetectVerifyCfg(handle, list);
    Require(verified == NO_ERROR_RESULT || verified == ERROR_INVALID_DATA_RESULT, "VerifyCfg gives neither 0 nor 13");
    if (verified == NO_ERROR_RESULT)
        Require(NcDetectVerifyCfg(handle, list) == NO_ERROR_RESULT, "a list that verified once does not verify again");

    std::unique_ptr<char16_t[]> out(new char16_t[ROOM + GUARD]);
    std::fill(out.get(), out.get() + ROOM + GUARD, UNWRITTEN_UNIT);
    const uint32_t queried = NcDetectQueryCfg(handle, out.get(), size);
    for (int32_t i = size > 0 ? size : 0; i < ROOM + GUARD; ++i)
        Require(out[i] == UNWRITTEN_UNIT, "QueryCfg wrote past the size it was given");
    Require(queried == NO_ERROR_RESULT || queried == ERROR_INVALID_PARAMETER_RESULT ||
                queried == ERROR_INSUFFICIENT_BUFFER_RESULT,
            "QueryCfg gives an unexpected result");

    std::unique_ptr<char16_t[]> whole(new char16_t[ROOM]);
    const uint32_t reference = NcDetectQueryCfg(handle, whole.get(), ROOM);
    Require(reference == NO_ERROR_RESULT || reference == ERROR_INVALID_PARAMETER_RESULT,
            "QueryCfg with ample room gives an unexpected result");
    Require((queried == ERROR_INVALID_PARAMETER_RESULT) == (reference == ERROR_INVALID_PARAMETER_RESULT),
            "whether QueryCfg finds the adapter depends on the buffer size");
    if (verified == NO_ERROR_RESULT) Require(reference == NO_ERROR_RESULT, "QueryCfg fails on a handle VerifyCfg bound");

    if (reference == NO_ERROR_RESULT) {
        const int32_t length = CheckWrittenList(whole.get(), ROOM, ParametersOf(type));
        if (queried == NO_ERROR_RESULT)
            Require(size >= length && std::equal(whole.get(), whole.get() + length, out.get()),
                    "QueryCfg with a smaller buffer gives another configuration");
        // Each value's text needs at most the eight units AppendParam keeps for it.
        if (size >= length + 8) Require(queried == NO_ERROR_RESULT, "QueryCfg fails with room to spare");
        Require(ValueIn(whole.get(), u"MULTIPROCESSOR") == (twoProcessors ? 1u : 0u),
                "MULTIPROCESSOR does not tell the processors");
        if (verified == NO_ERROR_RESULT) {
            uint8_t recognised;
            Require(ValueIn(whole.get(), type.placeName) == Parse(ValueTextOf(strings, type.placeName), &recognised),
                    "the handle VerifyCfg bound is at another place than the list says");
        }
        // A value not known is written as 0xffff, which the type's lists need not hold.
        if (!HoldsUnknownValue(whole.get()))
            Require(NcDetectVerifyCfg(handle, whole.get()) == NO_ERROR_RESULT,
                    "the configuration QueryCfg reports does not verify");
    }
    Require(NcDetectCloseHandle(handle) == NO_ERROR_RESULT, "CloseHandle fails");
}

struct Machine {
    Bytes eisa;
    Bytes mca;
    Bytes pcCard;
    Bytes farPcCard;
};

const Machine& TheMachine() {
    static const Machine machine = {
        FullDescriptor(INTERFACE_EISA, 0,
                       {DeviceSpecificResource(Concat({EisaSlotRecord(0x0110E), EisaEmptySlot(), EisaSlotRecord(0x3412, 2),
                                                       EisaSlotRecord(EISA_TOKENCARD_ID)}))}),
        FullDescriptor(INTERFACE_MICRO_CHANNEL, 0,
                       {DeviceSpecificResource(Concat({McaPosRecord(0xFFFF), McaPosRecord(MC16_ID), McaPosRecord(MC32_ID)}))}),
        FullDescriptor(INTERFACE_ISA, 0, {PortResource(0xA20), InterruptResource(3, 11)}),
        FullDescriptor(INTERFACE_ISA, 0, {PortResource(FAR_PORT), InterruptResource(3, 11)}),
    };
    return machine;
}

void BuildMachine(bool twoProcessors, bool farPcCard) {
    sim::Reset();
    const Machine& machine = TheMachine();
    sim::SetValue(EISA_ADAPTER_KEY + "\\0", "Configuration Data", REG_TYPE_FULL_RESOURCE_DESCRIPTOR, machine.eisa);
    sim::SetValue(MCA_ADAPTER_KEY + "\\0", "Configuration Data", REG_TYPE_FULL_RESOURCE_DESCRIPTOR, machine.mca);
    sim::SetValue(PCCARD_KEY, "didozode", REG_TYPE_FULL_RESOURCE_DESCRIPTOR,
                  farPcCard ? machine.farPcCard : machine.pcCard);
    sim::CreateKey(SYSTEM_KEY + "\\CentralProcessor\\0");
    if (twoProcessors) sim::CreateKey(SYSTEM_KEY + "\\CentralProcessor\\1");
}

int32_t QuerySize(const uint8_t* data) {
    const int16_t raw = static_cast<int16_t>(static_cast<uint16_t>(data[0] | data[1] << 8));
    if (raw == INT16_MIN) return INT32_MIN;
    if (raw < 0) return raw;
    return raw % (ROOM + 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Require(NcDetectInitialInit(nullptr, 1, nullptr) == 1, "NcDetectInitialInit fails");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < SETTINGS_SIZE) return -1;
    const int32_t querySize = QuerySize(data);
    const uint8_t settings = data[2];
    const bool twoProcessors = (settings & TWO_PROCESSORS) != 0;
    const uint32_t bus = (settings & ON_BUS_1) != 0 ? 1 : 0;
    const bool farPcCard = (settings & FAR_PC_CARD) != 0;
    const int32_t rangeCount = (settings >> COUNT_SHIFT) % (VALUE_ROOM + 1);

    const size_t bodyBytes = size - SETTINGS_SIZE;
    const size_t units = (bodyBytes + 1) / 2 + 2;
    std::unique_ptr<char16_t[]> list(new char16_t[units]);
    std::fill(list.get(), list.get() + units, char16_t{0});
    memcpy(list.get(), data + SETTINGS_SIZE, bodyBytes);

    const std::vector<const char16_t*> strings = ListStrings(list.get());
    const size_t tried = std::min(strings.size(), STRINGS_TRIED);

    for (const char16_t* name : KNOWN_NAMES) CheckFindParamName(list.get(), strings, name);
    for (size_t i = 0; i < tried; ++i) {
        CheckFindParamName(list.get(), strings, strings[i]);
        CheckParseParamValue(strings[i]);
    }
    for (const char16_t* name : KNOWN_NAMES) {
        const char16_t* text = ValueTextOf(strings, name);
        if (text != nullptr) CheckParseParamValue(text);
    }

    BuildMachine(twoProcessors, farPcCard);
    for (const HandleType& type : HANDLE_TYPES) {
        CheckHandle(type, bus, list.get(), strings, querySize, twoProcessors);
        for (size_t i = 0; i < std::min(strings.size(), NAMES_FOR_RANGE); ++i) CheckParamRange(type.type, strings[i], rangeCount);
    }
    Require(sim::LiveBlockCount() == 0, "blocks are left allocated");
    Require(sim::OpenKeyCount() == 0, "registry keys are left open");
    // An input that ends with as many blocks as it began with is not run again to look for a leak.
    sim::Reset();
    return 0;
}
