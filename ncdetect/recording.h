// ncdetect --record: a recording made from the platform calls the run caught, and nothing else (the tool
// makes no access of its own); and, in a replay, where the library left the recording.
#pragma once

#include <stddef.h>

#include <optional>
#include <vector>

#include "machine/recording.h"
#include "ncdetect/run.h"
#include "setup/platform_calls.h"

// The calls from `from` on are the detection's; the machine gives its description, processors and buses.
MachineRecording RecordingOf(const MachineView& machine, const std::vector<PlatformCall>& calls, size_t from,
                             const RecordingHeader& header);

// The departure's call, numbered among the detection's platform calls, and the export that made it.
LeftRecording WhereLeft(const Departure& departure, const std::vector<PlatformCall>& calls, size_t from,
                        const Detection& detection);
