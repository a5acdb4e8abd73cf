// The story of one configuration a person typed in: the library's test of the place it names, read from the
// calls that test made by the same decoder as a search's place, then the values it compared.
#include <algorithm>

#include "common/hardware_description.h"
#include "setup/adapter_kinds.h"
#include "explain/decoders.h"
#include "explain/explain.h"
#include "explain/words.h"

namespace {

constexpr char MULTIPROCESSOR[] = "MULTIPROCESSOR";

VerificationReason Reason(VerificationReason::Kind kind, const std::string& name = "", const std::string& given = "") {
    VerificationReason reason;
    reason.kind = kind;
    reason.name = name;
    reason.given = given;
    return reason;
}

// The adapter's place as the handle's own configuration gives it (NcDetectQueryCfg): where the check bound it.
std::optional<uint32_t> BoundPlace(const Verification& v) {
    const std::string locationName = v.type.LocationName();
    for (const ConfigValue& own : v.adapterConfiguration)
        if (own.name == locationName) return own.value;
    return std::nullopt;
}

// The test of the place: the slot records' types read the bus data and look at one slot, which their calls do not
// name; every other type's test is a place of its search without the installed check.
Finding TestOfPlace(const Verification& v, ProbeKind probe, const Stretch& test, std::optional<uint32_t> place, bool bound) {
    if (probe == ProbeKind::EISA_SLOT_RECORDS || probe == ProbeKind::MCA_POS_RECORDS) {
        const bool eisa = probe == ProbeKind::EISA_SLOT_RECORDS;
        const BusDataRead bus = DecodeBusData(test, eisa ? EISA_BUS_KEY : MCA_BUS_KEY, v.bus, bound);
        if (!bus.found || !place) return {bound ? PlaceOutcome::FOUND : PlaceOutcome::NOTHING_ANSWERS, VerifiedFinding{bound}};
        const SlotRecords records = eisa ? DecodeEisaRecords(bus.data, v.bus) : DecodeMcaRecords(bus.data, v.bus);
        return DecodeSlot(records.Slot(*place), eisa, bound);
    }
    return DecodePlaceTest(probe, test, place, bound);
}

}  // namespace

VerificationStory ExplainVerification(const Verification& v, const CallLog& calls) {
    VerificationStory story;
    if (v.createResult != NO_ERROR_RESULT) {
        VerificationReason refused = Reason(v.createResult == ERROR_INVALID_PARAMETER_RESULT ? VerificationReason::NOT_FOR_BUS
                                                                                             : VerificationReason::CREATE_REFUSED);
        refused.result = v.createResult;
        refused.bus = v.bus;
        story.reasons.push_back(refused);
        return story;
    }
    const ProbeKind probe = ProbeOf(v.type.optionName);
    const std::string locationName = v.type.LocationName();

    bool tested = false;
    CallCounts testCalls;
    size_t testBegin = v.verifyCalls.begin, testEnd = v.verifyCalls.begin;
    for (size_t i = v.verifyCalls.begin; i < v.verifyCalls.end; ++i) {
        if (CountsProcessors(calls[i])) continue;
        if (!tested) testBegin = i;
        tested = true;
        testEnd = i + 1;
        testCalls.Add(calls[i]);
    }
    if (!tested) {
        // Before its test the library reads the values: a missing or unreadable one refuses at once. The values
        // as given are all there is to tell which.
        for (const ParameterRange& p : v.type.parameters) {
            const auto given = std::find_if(v.given.begin(), v.given.end(), [&](const auto& g) { return g.first == p.name; });
            if (given == v.given.end()) story.reasons.push_back(Reason(VerificationReason::MISSING, p.name));
            else if (p.name != MULTIPROCESSOR && !ParseNumber(given->second))
                story.reasons.push_back(Reason(VerificationReason::NO_NUMBER, p.name, given->second));
        }
        if (v.verifyResult != NO_ERROR_RESULT && story.reasons.empty()) story.reasons.push_back(Reason(VerificationReason::BEFORE_TEST));
        return story;
    }
    // The library read every value, or it would not have tested. The query after the check searches only when
    // the check left the handle unbound: no adapter at the place. A query that searched nothing and still
    // failed (an allocation or its formatting refused) tells nothing of the handle; an accepted check bound it.
    bool bound = v.queryResult == NO_ERROR_RESULT || v.Accepted();
    for (size_t i = v.queryCalls.begin; i < v.queryCalls.end; ++i)
        if (!CountsProcessors(calls[i])) bound = false;

    // The place is the one the test's calls name, or, where they name none, the one the library bound the handle to.
    const Stretch stretch{&calls, testBegin, testEnd};
    std::optional<uint32_t> place = PlaceNamedBy(probe, stretch);
    if (!place && bound) place = BoundPlace(v);

    PlaceStory test;
    test.location = place.value_or(0);
    test.place = place ? PlaceName(v.type.ByPort(), *place) : "";
    test.calls = testCalls;
    const Finding finding = TestOfPlace(v, probe, stretch, place, bound);
    test.outcome = bound ? PlaceOutcome::FOUND : finding.outcome == PlaceOutcome::FOUND ? PlaceOutcome::NOT_EXAMINED : finding.outcome;
    test.finding = finding.detail;
    story.test = test;
    story.placeNamed = place.has_value();
    if (!bound) {
        VerificationReason none = Reason(VerificationReason::NO_ADAPTER);
        none.optionName = v.type.optionName;
        none.place = test.place;
        story.reasons.push_back(none);
        return story;
    }
    if (v.Accepted()) return story;
    // The adapter is there: the values are compared with its own.
    for (const ConfigValue& own : v.adapterConfiguration) {
        const auto given = std::find_if(v.given.begin(), v.given.end(), [&](const auto& g) { return g.first == own.name; });
        if (given == v.given.end() || own.name == locationName) continue;
        const std::optional<uint32_t> value = own.name == MULTIPROCESSOR ? ParseNumber(given->second).value_or(0) : ParseNumber(given->second);
        if (!value) continue;
        VerificationReason reason = Reason(VerificationReason::NOT_LEGAL, own.name, given->second);
        if (!own.known) {
            if (std::find(own.legalValues.begin(), own.legalValues.end(), *value) != own.legalValues.end()) continue;
            reason.value = *value;
            reason.legal = own.legalValues;
        } else if (own.value != value) {
            reason.kind = VerificationReason::DIFFERS;
            reason.value = own.value.value_or(0);
        } else {
            continue;
        }
        story.reasons.push_back(reason);
    }
    // The library reads a value otherwise than ncdetect does ("0X5" is 0 to it): it refused what reads as the adapter's.
    if (story.reasons.empty()) story.reasons.push_back(Reason(VerificationReason::VALUES_REFUSED));
    return story;
}
