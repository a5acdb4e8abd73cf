// The explanation, the verification's story and the trace as text.
#include <iomanip>

#include "explain/words.h"
#include "report/explanation_report.h"
#include "report/setup_report.h"

// Parts without content are left out together with their headings: the line on unseen calls, the
// network cards and the setup's notes. The heading on the searches is printed even when there are
// none.
void PrintExplanationText(std::ostream& out, const Explanation& e) {
    out << "\nWhy: every search, each place it examined in order, and the platform calls made there ("
        << MICROSECONDS_PER_PORT_ACCESS << " µs per port access on real hardware)\n";
    if (!e.unseen.empty()) out << "  not every call could be seen: " << e.unseen << "\n";
    for (const SearchStory& s : e.searches) {
        const std::string head = std::to_string(s.typeNumber) + " " + s.optionName + " on " + BusLabel(s.bus) + ": ";
        const std::string end = EndWords(s.end);
        // A search that did nothing takes a single line, with the reason it ended or, lacking one,
        // "no platform call". A search with just a note or a call gets the full form below.
        if (s.places.empty() && s.notes.empty() && s.calls.Empty()) {
            out << "\n" << head << (end.empty() ? "no platform call" : end) << "\n";
            continue;
        }
        out << "\n" << head << FoundWords(s) << "   [" << ShowCalls(s.calls) << "]\n";
        for (const SearchNote& note : s.notes) out << "    " << NoteWords(note) << "\n";
        for (const PlaceStory& p : s.places) {
            // The width holds for the place alone and is a minimum: a name of five characters gets
            // three blanks, and one of ten is printed whole and moves its words to the right. The
            // left alignment stays set on the stream afterwards.
            out << "  " << std::left << std::setw(8) << p.place << " " << PlaceWords(p);
            if (!p.calls.Empty()) out << "   [" << ShowCalls(p.calls) << "]";
            out << "\n";
        }
        if (!end.empty()) out << "  end: " << end << "\n";
    }
    if (!e.cards.empty()) {
        out << "\nNetwork cards in the registry, as the installed-driver checks read them\n";
        for (const CardStory& c : e.cards) {
            out << "  card " << c.card;
            if (!c.manufacturer.empty() || !c.service.empty())
                out << " (" << (c.manufacturer.empty() ? "" : "\"" + c.manufacturer + "\"") << (c.service.empty() ? "" : ", service " + c.service)
                    << ")";
            out << ": " << CardWords(c) << "\n";
        }
    }
    if (!e.notes.empty()) {
        out << "\nAs the setup sees it\n";
        for (const SameCardNote& note : e.notes) out << "  " << SameCardWords(note) << "\n";
    }
}

// The lines are indented to stand below a heading that the caller prints. A story with nothing
// unseen, no test and no reasons prints nothing at all.
void PrintVerificationStoryText(std::ostream& out, const VerificationStory& s) {
    if (!s.unseen.empty()) out << "  why: " << s.unseen << "\n";
    if (s.test) {
        out << "  " << TestWords(s);
        if (!s.test->calls.Empty()) out << "   [" << ShowCalls(s.test->calls) << "]";
        out << "\n";
    }
    for (const VerificationReason& reason : s.reasons) out << "  why: " << ReasonWords(reason) << "\n";
}

void PrintTraceText(std::ostream& out, const std::vector<ExportCall>& exports, const CallLog& calls) {
    out << "\nEvery platform call, export by export\n";
    for (const ExportCall& e : exports) {
        out << e.call << ": " << e.answer << "\n";
        // The end is cut to the log's size, as in TraceJson, so that a range reaching past the log
        // is not followed beyond it.
        calls.ForEach(e.calls.begin, std::min(e.calls.end, calls.Size()), [&](const PlatformCall& c) { out << "    " << DescribeCall(c) << "\n"; });
    }
}
