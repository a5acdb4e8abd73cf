// The explanation's records in a technician's words: every finding, note, end and reason is worded here
// and only here, for the text report and the JSON alike.
#pragma once

#include <string>

#include "explain/explain.h"

std::string PlaceName(bool byPort, uint32_t location);  // "0x0a20", "slot 3"
std::string ShowCalls(const CallCounts& calls);  // "9 registry calls; 1 port check, 12 port accesses: 12 µs"
std::string HardwareTime(const CallCounts& calls);  // the port accesses' time on real hardware: "12 µs", "37.6 ms"
// Each of the seven outcomes: a name for scripts and style sheets ("ports-in-use"), and a reader's
// ("ports in use: a driver holds them").
const char* OutcomeKind(PlaceOutcome outcome);
std::string OutcomeWords(PlaceOutcome outcome);
// A place that answers as another board, but with the maker's ISA PnP signature: only its serial EEPROM could
// not be read (it never answers, or its read failed). A picture marks such places apart, in these words.
bool EepromUnread(const PlaceStory& place);
std::string EepromUnreadWords();  // "the maker's ISA PnP signature, but its serial EEPROM cannot be read"
std::string PlaceWords(const PlaceStory& place);  // the finding, and the board's other type if there is one
std::string FoundWords(const SearchStory& search);  // "nothing found", "1 found"
std::string NoteWords(const SearchNote& note);   // with the calls that read the bus data on the first note
std::string EndWords(const SearchEnd& end);      // "" when the search ended at its adapter
std::string CardWords(const CardStory& card);    // what the checks made of the card
std::string SameCardWords(const SameCardNote& note);
std::string ReasonWords(const VerificationReason& reason);
// A check's tested place, "the place given" where the calls do not name it.
std::string TestedPlace(const std::string& place);
// "the library's test of 0x1a20: found: ..."; "" without a test.
std::string TestWords(const VerificationStory& story);
