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

// The story of a typed-in configuration held to the check it explains, as a search is: a test told only when the
// library tested, called found exactly when the library bound the handle there, at the place the handle's own
// configuration then gives; a reason for every refusal and none for an acceptance; no adapter missing from a
// place called found. "" when they agree, else the first contradiction.
std::string VerificationDisagreement(const Verification& verification, const VerificationStory& story);
