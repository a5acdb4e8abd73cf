// ncdetect --record: a recording made from the platform calls the run caught, and nothing else (the tool
// makes no access of its own); and, in a replay, where the library left the recording and which ports and
// slots it reached that the recording holds nothing for.
#pragma once

#include <stddef.h>

#include <optional>
#include <vector>

#include "calls/call_log.h"
#include "calls/platform_calls.h"
#include "machine/recording.h"
#include "ncdetect/run.h"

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
