// The explanation of a detection or of a check, and the trace of every export's platform calls, as text and as
// JSON.
#pragma once

#include <ostream>
#include <vector>

#include "explain/explain.h"
#include "text/json.h"

void PrintExplanationText(std::ostream& out, const Explanation& explanation);
Json ExplanationJson(const Explanation& explanation);
void PrintVerificationStoryText(std::ostream& out, const VerificationStory& story);
Json VerificationStoryJson(const VerificationStory& story);
// Every platform call of every export, in order.
void PrintTraceText(std::ostream& out, const std::vector<ExportCall>& exports, const std::vector<PlatformCall>& calls);
Json TraceJson(const std::vector<ExportCall>& exports, const std::vector<PlatformCall>& calls);
