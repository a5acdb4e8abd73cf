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
void PrintTraceText(std::ostream& out, const std::vector<ExportCall>& exports, const CallLog& calls);
// A place's finding as data beside its words: its family, its reason and the values read there
// (docs/ncdetect-json.md); and the other type of the maker's that takes the board there, or null.
Json FindingJson(const PlaceStory& place);
Json TakenByJson(const PlaceStory& place);
Json TraceJson(const std::vector<ExportCall>& exports, const CallLog& calls);
