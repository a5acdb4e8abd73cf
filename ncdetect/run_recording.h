// ncdetect --record: a recording made from the platform calls the run caught, and nothing else (the tool
// makes no access of its own), with the checks of typed-in configurations the run made as they were typed
// and answered; and, in a replay, where the library left the recording, which ports and slots it reached
// that the recording holds nothing for, and which recorded check it answered otherwise.
#pragma once

#include <stddef.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "calls/call_log.h"
#include "calls/platform_calls.h"
#include "machine/recording_text.h"
#include "ncdetect/run.h"
#include "text/json.h"

// The calls from `from` on are the detection's; the machine gives its description, processors and buses.
MachineRecording RecordingOf(const MachineView& machine, const CallLog& calls, size_t from,
                             const RecordingHeader& header);

// The departure as the replay found it, placed among the detection's platform calls: its number and the
// export that made it.
LeftRecording WhereLeft(const LeftRecording& departure, const CallLog& calls, size_t from,
                        const Detection& detection);

// The ports and slots whose calls the replay answered as absent hardware (the calls marked `unrecorded`), in
// the order first reached.
std::vector<UnrecordedPlace> UnrecordedPlaces(const CallLog& calls, size_t from, const Detection& detection);

// The calls of [from, end) whose places the replay answered as absent hardware, each told by the export of
// `exports` that made it, numbered from `from`.
std::vector<UnrecordedPlace> UnrecordedPlaces(const CallLog& calls, size_t from, size_t end,
                                              const std::vector<ExportCall>& exports);
// Where among `calls` the departure's hardware call stands (calls.size() when nowhere), counting the hardware
// calls from `from`; and the departure placed in the part of the run from `partFrom` whose exports are given.
size_t CallWhereLeft(const LeftRecording& departure, const CallLog& calls, size_t from);
LeftRecording PlacedLeft(const LeftRecording& departure, size_t at, size_t partFrom, const std::vector<ExportCall>& exports);

// A check as a recording holds it: the order as typed and what the library answered.
RecordedCheck RecordedCheckOf(const VerifyRequest& request, const Verification& verification);
// Each answer of a replayed check that differs from the recorded one, in words ("" refused: the check made).
std::vector<std::string> CheckDepartures(const RecordedCheck& recorded, const std::string& refused, const Verification& verification);

// The recording of a run: its detection if it made one, and its checks (the single check of `verify`, or the
// run's list), as typed and answered.
MachineRecording RecordingOfRun(const SetupRun& run, const VerifyRequest* verify);

// The checks of a run's list as the report gives them: each as --verify gives its check, with what the
// recording holds and where the replay departed from it. In text, after the detection's report if any; as
// JSON, the `checks` array.
void PrintChecksText(std::ostream& out, const SetupRun& run, bool explain);
Json ChecksJson(const SetupRun& run, bool explain);
