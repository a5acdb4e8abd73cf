// The installed-driver check, read back from its registry calls: which cards it walked, what it read of
// each, and where it stopped.
#include <algorithm>

#include "common/installed_check.h"
#include "platform/platform.h"
#include "text/names.h"
#include "explain/decoders.h"

namespace {

bool HasTerminator(const Bytes& data) { return std::find(data.begin(), data.end(), 0) != data.end(); }

CardReason Why(CardReason::Kind kind, bool inParameters = false, const std::string& value = "", const std::string& text = "",
               uint32_t result = 0) {
    CardReason reason;
    reason.kind = kind;
    reason.inParameters = inParameters;
    reason.value = value;
    reason.text = text;
    reason.result = result;
    return reason;
}

CardReason Missing(bool inParameters, const std::string& value, const Answer& answer) {
    return Why(CardReason::VALUE_MISSING, inParameters, value, "", answer.result);
}

}  // namespace

// Replays the calls with `card` as the only state: the card enumerated last, to which opens and
// queries are credited until the next enumeration. `end` becomes the index just after the check's
// last call.
InstalledCheck ReadInstalledCheck(const Stretch& s) {
    InstalledCheck check;
    // Without the opening call there is no check to read: `end` stays at the beginning, so no call
    // is counted as the check's.
    if (s.begin == s.end || !OpensNetworkCards(s[s.begin])) {
        check.end = s.begin;
        return check;
    }
    check.openResult = s[s.begin].result;
    size_t i = s.begin + 1;
    if (check.openResult != REG_SUCCESS) {
        check.end = i;
        return check;
    }
    bool walkEnded = false;
    CardReading* card = nullptr;
    for (; i < s.end; ++i) {
        const PlatformCall& c = s[i];
        // Only closing the NetworkCards key itself ends the check; closes of a card's key or of a
        // Parameters key pass by. The step forward counts the close as part of the check.
        if (c.kind == CallKind::REG_CLOSE && SameNameIgnoringCase(c.key, NETWORK_CARDS_KEY_PATH)) {
            ++i;
            break;
        }
        if (c.kind == CallKind::REG_ENUM && SameNameIgnoringCase(c.key, NETWORK_CARDS_KEY_PATH)) {
            // A failed enumeration means the cards ran out. The card is let go so that nothing
            // later is credited to it, and the loop goes on to find the close.
            if (c.result != REG_SUCCESS) {
                walkEnded = true;
                card = nullptr;
                continue;
            }
            check.cards.push_back(CardReading{});
            // Fetched anew after each push, since growth of the vector may move the cards and
            // leave an older pointer dangling.
            card = &check.cards.back();
            card->name = c.name;
            continue;
        }
        if (card == nullptr) continue;
        const std::string cardKey = std::string(NETWORK_CARDS_KEY_PATH) + "\\" + card->name;
        const Answer answer{true, c.result, c.data, c.size};
        if (c.kind == CallKind::REG_OPEN && SameNameIgnoringCase(c.key, cardKey)) {
            card->opened = true;
            card->openResult = c.result;
        } else if (c.kind == CallKind::REG_QUERY && SameNameIgnoringCase(c.key, cardKey)) {
            if (SameNameIgnoringCase(c.name, MANUFACTURER_VALUE)) card->manufacturer = answer;
            if (SameNameIgnoringCase(c.name, SERVICE_NAME_VALUE)) card->service = answer;
        } else if (c.kind == CallKind::REG_OPEN && StartsWithIgnoringCase(c.key, SERVICES_KEY_PATH)) {
            card->parametersAsked = true;
            // The key is kept as opened, so that later queries can be told to belong to this
            // card's service.
            card->parametersKey = c.key;
            card->parametersResult = c.result;
        } else if (c.kind == CallKind::REG_QUERY && card->parametersAsked && SameNameIgnoringCase(c.key, card->parametersKey)) {
            if (SameNameIgnoringCase(c.name, BUS_NUMBER_VALUE)) {
                card->busNumber = answer;
            } else {
                // The location goes by different names, so any value other than the bus number is
                // taken for it and its name kept; a later one replaces an earlier.
                card->locationName = c.name;
                card->location = answer;
            }
        }
    }
    check.end = i;
    // A walk that stopped before the enumeration failed stopped at its last card. Closing after
    // the second card gives a match on that card; three cards and then a failed enumeration give
    // none.
    check.matched = !check.cards.empty() && !walkEnded;
    return check;
}

// The check's own order: the card's key, its Manufacturer, its ServiceName, the service's Parameters key,
// the location, then the bus number. The first step that fails tells why the check went on.
CardFacts ReadCard(const CardReading& r) {
    // Each branch relies on the ones before it having passed, so their order must stay the order
    // of the reads. A step never asked for is explained by the data of the step before it.
    CardFacts f;
    if (r.manufacturer.asked && r.manufacturer.result == REG_SUCCESS) f.manufacturer = ValueText(r.manufacturer.data);
    if (r.service.asked && r.service.result == REG_SUCCESS) f.service = ValueText(r.service.data);
    f.stop = CardFacts::NOT_THE_MAKERS;
    if (r.opened && r.openResult != REG_SUCCESS) {
        f.why = Why(CardReason::KEY_NOT_OPENED, false, "", "", r.openResult);
    } else if (!r.manufacturer.asked) {
        f.why = Why(CardReason::NOT_READ);
    } else if (r.manufacturer.result != REG_SUCCESS) {
        f.why = Missing(false, MANUFACTURER_VALUE, r.manufacturer);
    } else if (!r.service.asked) {
        // The manufacturer was read but the service never asked for, so the check turned the card
        // down on this string. The terminator comes first, because ValueText also returns text
        // that had none and could look like a match.
        if (!HasTerminator(r.manufacturer.data))
            f.why = Why(CardReason::NO_TERMINATOR, false, MANUFACTURER_VALUE, f.manufacturer);
        else if (f.manufacturer != MAKER_MANUFACTURER)
            f.why = Why(CardReason::OTHER_MANUFACTURER, false, MANUFACTURER_VALUE, f.manufacturer);
        else
            f.why = Why(CardReason::MANUFACTURER_NOT_TAKEN, false, MANUFACTURER_VALUE);
    } else if (r.service.result != REG_SUCCESS) {
        f.why = Missing(false, SERVICE_NAME_VALUE, r.service);
    } else if (!r.parametersAsked) {
        // Again judged by elimination: the service name was read, yet no Parameters key was asked
        // for. A name with a terminator and no backslash leaves only the length of the path.
        if (!HasTerminator(r.service.data))
            f.why = Why(CardReason::NO_TERMINATOR, false, SERVICE_NAME_VALUE, f.service);
        else if (f.service.find('\\') != std::string::npos)
            f.why = Why(CardReason::SERVICE_NOT_ONE_KEY, false, SERVICE_NAME_VALUE, f.service);
        else
            f.why = Why(CardReason::PATH_TOO_LONG);
    } else if (r.parametersResult != REG_SUCCESS) {
        f.why = Why(CardReason::NO_PARAMETERS, false, "", f.service, r.parametersResult);
    } else {
        // From here on the Parameters key did open, so a failure means a card without a usable
        // location instead of one that is not the maker's.
        f.stop = CardFacts::NO_LOCATION;
        if (!r.location.asked) {
            f.why = Why(CardReason::NOTHING_READ, true);
        } else if (r.location.result != REG_SUCCESS) {
            // The size the call reported is tested, before any number is taken from the bytes.
            f.why = Missing(true, r.locationName, r.location);
        } else if (r.location.size < INSTALLED_NUMBER_SIZE) {
            f.why = Why(CardReason::SHORT_VALUE, true, r.locationName);
        } else if (!r.busNumber.asked) {
            f.why = Why(CardReason::BUS_NUMBER_NOT_READ, true, BUS_NUMBER_VALUE);
        } else if (r.busNumber.result != REG_SUCCESS) {
            f.why = Missing(true, BUS_NUMBER_VALUE, r.busNumber);
        } else if (r.busNumber.size < INSTALLED_NUMBER_SIZE) {
            f.why = Why(CardReason::SHORT_VALUE, true, BUS_NUMBER_VALUE);
        } else {
            // Says only that both numbers could be read, not that they matched the place; the
            // verdict on that lies in `matched` of the whole check.
            f.stop = CardFacts::COMPARED;
            f.locationName = r.locationName;
            f.location = Le32At(r.location.data, 0);
            f.bus = Le32At(r.busNumber.data, 0);
        }
    }
    return f;
}

OwnerFinding OwnerOf(const InstalledCheck& check) {
    // Needs at least one card, and names the owner only when `matched` is set: the last card is
    // then the one the walk stopped at.
    const CardReading& owner = check.cards.back();
    const CardFacts facts = ReadCard(owner);
    return {facts.service, owner.name, facts.locationName, facts.location, facts.bus};
}
