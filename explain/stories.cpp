// The stories of the searches: each search's calls cut into its places, each place given to the decoder of
// its family, and what the installed-driver checks read of every network card on the way. And the story of
// one configuration a person typed in.
#include <algorithm>
#include <map>

#include "common/hardware_description.h"
#include "detect/bus_module.h"
#include "modules/pci_registers.h"
#include "setup/adapter_kinds.h"
#include "explain/decoders.h"
#include "explain/explain.h"
#include "explain/words.h"

namespace {

bool ReadsSlotRecords(ProbeKind probe) { return probe == ProbeKind::EISA_SLOT_RECORDS || probe == ProbeKind::MCA_POS_RECORDS; }

template <typename T>
void AddOnce(std::vector<T>& list, const T& item) {
    // Linear search by ==, so the list keeps the order of first sight. The same card is read at
    // one place after another and would otherwise repeat its records.
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

// Tell runs the searches in order; TellSearch cuts each step's calls into places and hands them to
// TellPorts, TellPci or TellSlotRecords, which end in Settle. On the way Tally gathers the cards
// and Settle the boards of other types, across all searches, so one Teller serves one Tell. It
// holds references: the detection and the call log must outlive it.
class Teller {
public:
    Teller(const Detection& detection, const CallLog& made) : d(detection), calls(made) {}

    Explanation Tell() {
        Explanation e;
        // The index is a member because Settle stamps it on each board. Stories are pushed in the
        // same order, so it also indexes e.searches later.
        for (searchIndex = 0; searchIndex < d.searches.size(); ++searchIndex) e.searches.push_back(TellSearch(d.searches[searchIndex]));
        // Has to wait for the last search: the type that takes a board may be searched after the
        // type that passed it.
        NameTheBoards(e);
        for (auto& [name, card] : cards) {
            // Card() creates an entry under its key alone, so the name is filled in here. The map
            // hands the cards over sorted by name.
            card.card = name;
            e.cards.push_back(card);
        }
        for (const FoundAdapter& a : d.adapters) {
            if (!a.sameCardAs) continue;
            e.notes.push_back({a.optionName, a.Location().value_or(0), d.adapters[*a.sameCardAs].bus, a.bus, a.sameCardBecause});
        }
        return e;
    }

private:
    // A place where a board answered that this type did not take; the search that takes it names it.
    struct Board {
        BUS_ID bus;
        // Keeps port addresses and slot numbers apart, as both are plain numbers in location.
        bool byPort;
        uint32_t location;
        // Indexes rather than pointers, since the vectors of stories and places still grow while
        // boards are gathered.
        size_t search;
        size_t place;
    };

    SearchStory TellSearch(const Search& s) {
        SearchStory story;
        story.typeNumber = s.typeNumber;
        story.bus = s.bus;
        const CatalogueType* type = d.catalogue.Type(s.typeNumber);
        story.optionName = type ? type->optionName : "";
        const ProbeKind probe = ProbeOf(story.optionName);
        // Where the next step starts: a slot, or an index into the type's I/O bases.
        const uint32_t firstPlace = ReadsSlotRecords(probe) ? FIRST_SLOT : probe == ProbeKind::PCI_HEADER ? PCI_FIRST_SLOT : 0;
        // Carried from step to step, so that a step after a found adapter goes on behind it: found
        // at base index 2, the next step starts at 3. A step marked first goes back to the start.
        uint32_t next = firstPlace;
        for (const SearchStep& step : s.steps) {
            const Stretch all{&calls, step.calls.begin, step.calls.end};
            story.calls.Add(all.Counts());
            const bool found = step.Found();
            if (found) ++story.found;
            if (step.first) next = firstPlace;
            // A step without calls has no places to tell. Success without an adapter still says
            // something: on a first step the bus is not served, on a later one the list was
            // already used up. A failed step leaves the end as it is.
            if (all.begin == all.end) {
                if (step.result == NO_ERROR_RESULT && !found) {
                    if (step.first) {
                        story.end.kind = SearchEnd::NOT_SERVED;
                        story.end.bus = s.bus;
                    } else {
                        // The adapter found last sat at the last place: the walk went on past it.
                        PastTheLastPlace(story, probe, type);
                    }
                }
                continue;
            }
            // Stays empty for an adapter that gives no location; TellSlotRecords then works the
            // slot out from the records.
            const std::optional<uint32_t> foundAt = found && step.adapter ? d.adapters[*step.adapter].Location() : std::optional<uint32_t>();
            switch (probe) {
                case ProbeKind::EISA_SLOT_RECORDS:
                case ProbeKind::MCA_POS_RECORDS:
                    TellSlotRecords(story, step, all, probe == ProbeKind::EISA_SLOT_RECORDS, found, foundAt, next);
                    break;
                case ProbeKind::PCI_HEADER:
                    TellPci(story, all, found, next);
                    break;
                case ProbeKind::UNKNOWN: {
                    SearchNote note;
                    note.kind = SearchNote::NO_WORDS;
                    note.calls = all.Counts();
                    story.notes.push_back(note);
                    break;
                }
                // Probes without a case of their own, PC_CARD_RESOURCES among them, are told by
                // I/O base.
                default:
                    TellPorts(story, all, probe, found, type, next);
                    break;
            }
            // Relies on the found place being the last one settled; a walk that settled places
            // after it would give the adapter to the wrong one.
            if (found && !story.places.empty()) story.places.back().adapter = step.adapter;
        }
        // Set after the steps, because TellSlotRecords can replace story.end as a whole.
        story.end.stopped = s.stopped;
        return story;
    }

    // Slot records and unknown probes keep the end they have. A type without an IOLOCATION
    // parameter gives an empty list of bases.
    static void PastTheLastPlace(SearchStory& story, ProbeKind probe, const CatalogueType* type) {
        if (probe == ProbeKind::PCI_HEADER) {
            story.end.kind = SearchEnd::NO_MORE_SLOTS;
        } else if (!ReadsSlotRecords(probe) && probe != ProbeKind::UNKNOWN) {
            const ParameterRange* bases = type ? type->Parameter("IOLOCATION") : nullptr;
            story.end.kind = SearchEnd::NO_MORE_BASES;
            story.end.bases = bases ? bases->values : std::vector<uint32_t>();
        }
    }

    CardStory& Card(const std::string& name) { return cards[name]; }

    // One card is read many times, at many places and by several searches, and all readings meet
    // in one story under its name. Later non-empty values replace the manufacturer and service,
    // while the first reason for ignoring the card stays.
    void Tally(const CardReading& reading, bool bySlot) {
        CardStory& card = Card(reading.name);
        const CardFacts facts = ReadCard(reading);
        if (!facts.manufacturer.empty()) card.manufacturer = facts.manufacturer;
        if (!facts.service.empty()) card.service = facts.service;
        switch (facts.stop) {
            case CardFacts::NOT_THE_MAKERS:
                if (!card.ignored) card.ignored = facts.why;
                break;
            case CardFacts::NO_LOCATION:
                AddOnce(card.missing, {facts.why, bySlot});
                break;
            case CardFacts::COMPARED:
                AddOnce(card.records, {true, facts.locationName, facts.location, BUS_ID{0, facts.bus}});
                break;
        }
    }

    // The installed check of a place: the owner when a driver owns it.
    std::optional<OwnerFinding> TellCheck(const InstalledCheck& check, bool bySlot, const BUS_ID& bus, uint32_t place) {
        // Tallied before the match is looked at: cards that do not own the place belong in the
        // story too.
        for (const CardReading& reading : check.cards) Tally(reading, bySlot);
        if (!check.matched) return std::nullopt;
        // The check ends at the card that matches, so the owner is the last one read. A matched
        // check must therefore hold at least one card.
        AddOnce(Card(check.cards.back().name).owns, {!bySlot, "", place, bus});
        return OwnerOf(check);
    }

    PlaceStory Place(bool byPort, uint32_t location, const Stretch& stretch) {
        PlaceStory place;
        place.place = PlaceName(byPort, location);
        place.location = location;
        // Counts the whole stretch, installed check and probe together. One unrecorded kind is
        // enough to mark the place.
        stretch.all->ForEachKind(stretch.begin, stretch.end, [&](CallKind kind, bool unrecorded, uint64_t times) {
            place.calls.Add(kind, static_cast<int>(times));
            place.unrecorded = place.unrecorded || unrecorded;
        });
        return place;
    }


    void Settle(SearchStory& story, PlaceStory& place, const Finding& finding, bool byPort) {
        place.outcome = finding.outcome;
        place.finding = finding.detail;
        // The size before push_back is the index this place is about to get, so the board must be
        // noted first. The outcome is final here: callers make their corrections before the call.
        if (finding.outcome == PlaceOutcome::OTHER_BOARD) boards.push_back({story.bus, byPort, place.location, searchIndex, story.places.size()});
        story.places.push_back(place);
    }

    void TellPorts(SearchStory& story, const Stretch& all, ProbeKind probe, bool found, const CatalogueType* type, uint32_t& next) {
        const ParameterRange* bases = type ? type->Parameter("IOLOCATION") : nullptr;
        const std::vector<uint32_t> list = bases ? bases->values : std::vector<uint32_t>();
        const std::vector<Stretch> places = Places(all, PlaceStarts(all));
        for (size_t i = 0; i < places.size(); ++i) {
            const Stretch& p = places[i];
            const InstalledCheck check = ReadInstalledCheck(p);
            // Starts where the installed check ended, so that the probe's port check can be the
            // first hardware call, as DecodePlaceTest requires.
            const Stretch test{&calls, check.end, p.end};
            const HardwareCalls& held = test.Hardware();
            const std::vector<const PlatformCall*>& hw = held.calls;
            // The port check names the base; a place it did not reach is the next of the list.
            if (!hw.empty() && hw[0]->kind == CallKind::CHECK_PORTS) {
                // Puts the running index back in step with the calls. With bases 0x300, 0x320,
                // 0x340 and next at 0, a check of 0x340 sets next to 2, and the following place
                // starts from 3. A port outside the list leaves next alone.
                const auto at = std::find(list.begin(), list.end(), hw[0]->port);
                if (at != list.end()) next = static_cast<uint32_t>(at - list.begin());
            }
            // Beyond the end of the list the checked port stands in, or 0 without hardware calls.
            const uint32_t base = next < list.size() ? list[next] : (hw.empty() ? 0 : hw[0]->port);
            ++next;
            PlaceStory place = Place(true, base, p);
            if (const std::optional<OwnerFinding> owner = TellCheck(check, false, story.bus, base)) {
                Settle(story, place, {PlaceOutcome::PASSED_OVER, *owner}, true);
                continue;
            }
            // A step stops at its adapter, so only its last place can be the found one. A
            // decoder's FOUND at an earlier place contradicts the search going on, and is lowered
            // to NOT_EXAMINED below.
            const bool here = found && i + 1 == places.size();
            Finding finding = DecodePlaceTest(probe, test, base, here);
            // The search stopped here: whatever the calls show, the library took the place.
            if (here) finding.outcome = PlaceOutcome::FOUND;
            else if (finding.outcome == PlaceOutcome::FOUND) finding.outcome = PlaceOutcome::NOT_EXAMINED;
            Settle(story, place, finding, true);
        }
        if (!found) {
            story.end.kind = SearchEnd::NO_MORE_BASES;
            story.end.bases = list;
        }
    }

    void TellPci(SearchStory& story, const Stretch& all, bool found, uint32_t& next) {
        const std::vector<Stretch> places = Places(all, PlaceStarts(all));
        for (size_t i = 0; i < places.size(); ++i) {
            const Stretch& p = places[i];
            const InstalledCheck check = ReadInstalledCheck(p);
            const Stretch test{&calls, check.end, p.end};
            const bool here = found && i + 1 == places.size();
            Finding finding = DecodePlaceTest(ProbeKind::PCI_HEADER, test, next, here);
            // The slot in the calls outranks the count: with next at 3 and a read of slot 7, the
            // place is 7 and next becomes 8. A place without a PCI read, such as one passed over
            // before its probe, keeps the count.
            next = PlaceNamedBy(ProbeKind::PCI_HEADER, test).value_or(next);
            const uint32_t slot = next++;
            PlaceStory place = Place(false, slot, p);
            // An owner replaces whatever the decoder made of the test.
            if (const std::optional<OwnerFinding> owner = TellCheck(check, true, story.bus, slot)) finding = {PlaceOutcome::PASSED_OVER, *owner};
            else if (here) finding.outcome = PlaceOutcome::FOUND;
            Settle(story, place, finding, false);
        }
        if (!found) story.end.kind = SearchEnd::NO_MORE_SLOTS;
    }

    void TellSlotRecords(SearchStory& story, const SearchStep& step, const Stretch& all, bool eisa, bool found,
                         std::optional<uint32_t> foundAt, uint32_t& next) {
        const std::vector<size_t> starts = PlaceStarts(all);
        // What comes before the first installed check is the reading of the bus data; without
        // checks that is the whole step.
        const Stretch head{&calls, all.begin, starts.empty() ? all.end : starts.front()};
        const BusDataRead bus = DecodeBusData(head, eisa ? EISA_BUS_KEY : MCA_BUS_KEY, story.bus, step.result == NO_ERROR_RESULT);
        // Each step reads the bus data again, so the notes are taken once, from the first step
        // that has some.
        if (story.notes.empty() && !bus.notes.empty()) {
            story.notes = bus.notes;
            story.notes.front().calls = head.Counts();
            story.notes.front().showCalls = true;
        }
        if (!bus.found) {
            // An end already recorded by an earlier step is kept.
            if (story.end.kind == SearchEnd::NONE) {
                story.end.kind = SearchEnd::BUS_NOT_FOUND;
                if (!bus.notes.empty()) story.end.busNote = bus.notes.front();
            }
            return;
        }
        const SlotRecords records = eisa ? DecodeEisaRecords(bus.data, story.bus) : DecodeMcaRecords(bus.data, story.bus);
        // A check follows each slot whose record names this type: it passes the slot over, or the slot is found.
        std::map<uint32_t, Stretch> passedOver;
        std::optional<Stretch> foundCheck;
        for (const Stretch& p : Places(all, starts)) {
            const InstalledCheck check = ReadInstalledCheck(p);
            // A matching card's recorded location is the slot it owns, which serves as the key. A
            // check without a match let the slot through, so it belongs to the slot found.
            if (check.matched) passedOver.emplace(ReadCard(check.cards.back()).location, p);
            else foundCheck = p;
        }
        // An adapter the setup could not open has no configuration to say where it is: the search stopped
        // at the first slot whose record shows the type's identifier and that no driver owns.
        if (found && !foundAt) {
            // Slots before next were told by earlier steps, and an owned slot cannot be the one
            // found. Without a known kind foundAt stays empty, and the walk below runs to the end
            // of the records.
            const AdapterKind* kind = KindOf(story.optionName);
            for (const SlotRecord& r : records.slots)
                if (r.slot >= next && kind && r.identifier == kind->slotIdentifier && passedOver.count(r.slot) == 0) {
                    foundAt = r.slot;
                    break;
                }
        }
        // Has no bound of its own: it ends at the first slot without a record, or at the slot
        // found.
        for (uint32_t slot = next;; ++slot) {
            const SlotRecord* record = records.Slot(slot);
            if (record == nullptr) {
                if (!found) {
                    // Assigning records.end overwrites the whole end, stopped included, so that is
                    // saved and put back.
                    const std::string stopped = story.end.stopped;
                    story.end = records.end;
                    story.end.stopped = stopped;
                }
                // Left beyond the records, so that a further step does not settle the same slots
                // again.
                next = slot;
                break;
            }
            const auto passed = passedOver.find(slot);
            const bool here = found && foundAt == slot;
            // Most calls of the step serve all slots at once. A slot without a check of its own
            // gets this empty stretch and shows no calls.
            const Stretch none{&calls, 0, 0};
            PlaceStory place = Place(false, slot, here && foundCheck ? *foundCheck : passed != passedOver.end() ? passed->second : none);
            Finding finding = DecodeSlot(record, eisa, here);
            if (here) {
                // TellCheck runs for passed slots alone, so the cards read on the way to the found
                // slot are tallied here.
                if (foundCheck)
                    for (const CardReading& reading : ReadInstalledCheck(*foundCheck).cards) Tally(reading, true);
            } else if (passed != passedOver.end()) {
                const std::optional<OwnerFinding> owner = TellCheck(ReadInstalledCheck(passed->second), true, story.bus, slot);
                finding = {PlaceOutcome::PASSED_OVER, owner.value_or(OwnerFinding{})};
            }
            Settle(story, place, finding, false);
            if (here) {
                // The next step goes on behind this slot; without the increment it would tell the
                // found slot twice.
                next = slot + 1;
                break;
            }
        }
    }

    // Names the board at a place another type's search found or passed over.
    void NameTheBoards(Explanation& e) {
        for (const Board& b : boards) {
            PlaceStory& place = e.searches[b.search].places[b.place];
            const int32_t ownType = e.searches[b.search].typeNumber;
            for (const SearchStory& other : e.searches) {
                // The first search in order that takes the board names it.
                if (place.takenBy) break;
                // A board can be named only by another type's search of the same bus, by interface
                // type and number.
                if (other.typeNumber == ownType || other.bus.interfaceType != b.bus.interfaceType || other.bus.number != b.bus.number)
                    continue;
                const CatalogueType* type = d.catalogue.Type(other.typeNumber);
                // Without this, slot 3 could be matched with a port address of 3.
                if (type == nullptr || type->ByPort() != b.byPort) continue;
                for (const PlaceStory& p : other.places) {
                    // A place passed over counts as taken too, since an installed driver of that
                    // type owns it; TakenBy then has found false.
                    if (p.location != b.location || (p.outcome != PlaceOutcome::FOUND && p.outcome != PlaceOutcome::PASSED_OVER)) continue;
                    place.takenBy = TakenBy{type->optionName, type->description, p.outcome == PlaceOutcome::FOUND};
                    break;
                }
            }
        }
    }

    const Detection& d;
    const CallLog& calls;
    std::map<std::string, CardStory> cards;
    std::vector<Board> boards;
    size_t searchIndex = 0;
};

}  // namespace

// A fresh Teller for each call, so cards and boards start empty.
Explanation Explain(const Detection& detection, const CallLog& calls) { return Teller(detection, calls).Tell(); }
