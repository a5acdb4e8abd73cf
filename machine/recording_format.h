// A recording's form in a machine profile, writer and reader side by side: the step grammar of the recorded
// calls and the TOML tables a recording adds to a profile. What the writer writes, the reader reads back
// equal (tests/unit/machine/recording_format_test.cpp holds it to that over random call streams). The whole
// recording's text is put together from these tables by machine/recording_text.h.
//
//   [recording]                # who made it: made, tool, on, from, library, library_version,
//   made = "..."               #   library_product_version, library_sha256 (text), hardware_calls
//
//   [[bus]]                    # a bus the setup searched: its interface by name, or by number where the
//   interface = "Isa"          #   platform has no name for the type (interface = 259; in a recording only)
//   number = 0
//
//   [[recorded_port]]
//   interface = "Isa"          # by name or number, as for a bus; and bus = 0 (default)
//   port = 0x0A24
//   calls = ["check 32", "read 0x02", "(write 0x03, read 0x03, read 0x03, write 0x02) *880", "read 0xff *15"]
//
//   [[recorded_pci]]
//   bus = 0
//   slot = 4
//   reads = ["0x0: 5c 1d 01 00", "0x2c, 4 bytes: failed 0xc0000001"]
//
//   [[check]]                  # a check of a typed-in configuration, in the order the run made them
//   type = "MSORVMPATE"        # as typed: the option name, or the type's number as text ("1300")
//   interface = "Isa"          # the bus given, by name; and bus = 0 (default)
//   values = ["IOLOCATION=0X1A20", "DMACHANNEL=6", "INTERRUPTNUMBER=12abc"]   # NAME=VALUE, as typed
//   create_result = 0x0        # what NcDetectCreateHandle answered
//   verify_result = 0x2        # NcDetectVerifyCfg's answer, when a handle was made
//   query_result = 0x0         # NcDetectQueryCfg's on the handle after it, and what that query gave:
//   configuration = "IOLOCATION 0x1a20 DMACHANNEL 0x6 INTERRUPTNUMBER 0xc MULTIPROCESSOR 0x0"
//
// A recording of checks alone (the run made no detection) says so in its header: `detection = false`.
//
// A port call is "check LENGTH", "read 0xNN" or "write 0xNN"; a check that found the ports in use adds "in
// use", a call that failed "failed 0xCODE" (a failed read keeps the byte it left). A PCI read is "OFFSET:
// BYTES" in hexadecimal, or "OFFSET, N bytes: failed 0xCODE". "CALL *N" is N such calls, "(CALL, CALL, ...)
// *N" the group N times over.
//
// A step is the PlatformCall of the call (calls/platform_calls.h) without its place, which its entry names:
// the kind, `value` (a read's or write's byte, a check's length, a PCI read's offset), `length`, `result`
// and a PCI read's bytes in `data`.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "calls/platform_calls.h"
#include "machine/hardware_recording.h"
#include "machine/profile.h"
#include "machine/profile_values.h"
#include "machine/toml_text.h"
#include "text/buses.h"

// The steps of a port or slot as a recording writes them, run-length, and one written entry read back,
// appended to `steps`; false with what is wrong when the text is no such entry.
std::vector<std::string> PortStepsText(const CallLog& steps);
bool ParsePortSteps(const std::string& text, CallLog* steps, std::string* why);
std::vector<std::string> PciStepsText(const CallLog& steps);
bool ParsePciSteps(const std::string& text, CallLog* steps, std::string* why);

// A TOML basic string.
std::string TomlQuoted(const std::string& text);
// An interface type as a recording writes it: "\"Isa\"", or 259 where the platform has no name for it.
std::string InterfaceValue(uint32_t interfaceType);

// The recording's own tables, as text.
std::string RecordingHeaderText(const RecordingHeader& header, uint64_t hardwareCalls, bool detection = true);
std::string BusTablesText(const std::vector<BUS_ID>& buses);
std::string RecordedHardwareText(const HardwareRecording& hardware);
std::string CheckTablesText(const std::vector<RecordedCheck>& checks);


// The recording's tables read into the profile; false once `values` has been told what is wrong.
bool ReadRecordingHeader(const toml::node& node, ProfileValues& values, MachineProfile* profile);
bool ReadRecordedPort(const toml::table& table, ProfileValues& values, MachineProfile* profile);
bool ReadRecordedPci(const toml::table& table, ProfileValues& values, MachineProfile* profile);
bool ReadRecordedCheck(const toml::table& table, ProfileValues& values, MachineProfile* profile);
// A bus's or recorded port's interface: a name, or a number. `numbered` says which; a number stands only in a
// recording, which the caller checks once the whole profile is read.
bool ReadInterface(const toml::node& node, ProfileValues& values, const std::string& owner, uint32_t* interfaceType,
                   bool* numbered);
// The problem of a profile not a recording whose bus is given by number.
std::string NumberedInterfaceOutsideRecording(const std::string& owner);
