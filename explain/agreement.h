// The explanation held to the detection it explains. The explanation is read from the platform's calls and
// the detection from the library's answers; the two must tell one story: the same number found by every
// search, each found place the one NcDetectQueryCfg gives, no place called found that the library passed,
// places in the order of the walk and an end after the last of them.
#pragma once

#include <string>

#include "setup/detection.h"
#include "explain/explain.h"

// "" when the two agree, else the first contradiction, naming the search and the place.
std::string ExplanationDisagreement(const Detection& detection, const Explanation& explanation);
