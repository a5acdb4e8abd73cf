// The story of one configuration a person typed in: the library's test of the place it names, then the
// values it compared.
#include <algorithm>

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

Finding TestOfPlace(const Verification& v, ProbeKind probe, const std::vector<const PlatformCall*>& hw, uint32_t base, bool bound) {
    if (v.type.ByPort() && probe != ProbeKind::PC_CARD_RESOURCES && !hw.empty() && hw[0]->kind == CallKind::CHECK_PORTS) {
        if (const std::optional<PortFinding> busy = DecodePortCheck(*hw[0]))
            return {busy->reason == PortFinding::IN_USE ? PlaceOutcome::PORTS_IN_USE : PlaceOutcome::CALL_FAILED, *busy};
        if (probe == ProbeKind::ISA_FAMILY) return DecodeIsaFamily(hw, base, bound);
        if (probe == ProbeKind::NIMBLE16) return DecodeNimble16(hw, base, bound);
        if (probe == ProbeKind::ISA_PNP) return DecodeIsaPnp(hw, base, bound);
    }
    VerifiedFinding verified{bound, std::nullopt};
    if (probe == ProbeKind::PCI_HEADER) {
        for (const PlatformCall* c : hw)
            if (const std::optional<PciIds> ids = PciIdsRead(*c)) verified.pciIds = std::pair<uint32_t, uint32_t>{ids->vendor, ids->device};
    }
    return {bound ? PlaceOutcome::FOUND : PlaceOutcome::NOTHING_ANSWERS, verified};
}

}  // namespace

VerificationStory ExplainVerification(const Verification& v, const std::vector<PlatformCall>& calls) {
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
    std::optional<uint32_t> location;
    for (const auto& [name, text] : v.given)
        if (name == locationName) location = ParseNumber(text);

    // Before its test the library reads the values: a missing or unreadable one refuses at once.
    for (const ParameterRange& p : v.type.parameters) {
        const auto given = std::find_if(v.given.begin(), v.given.end(), [&](const auto& g) { return g.first == p.name; });
        if (given == v.given.end()) story.reasons.push_back(Reason(VerificationReason::MISSING, p.name));
        else if (p.name != MULTIPROCESSOR && !ParseNumber(given->second))
            story.reasons.push_back(Reason(VerificationReason::NO_NUMBER, p.name, given->second));
    }
    bool tested = false;
    CallCounts testCalls;
    size_t testBegin = v.verifyCalls.begin;
    for (size_t i = v.verifyCalls.begin; i < v.verifyCalls.end; ++i) {
        if (CountsProcessors(calls[i])) continue;
        if (!tested) testBegin = i;
        tested = true;
        testCalls.Add(calls[i]);
    }
    if (!tested) {
        if (v.verifyResult != NO_ERROR_RESULT && story.reasons.empty()) story.reasons.push_back(Reason(VerificationReason::BEFORE_TEST));
        return story;
    }
    size_t testEnd = testBegin;
    for (size_t i = testBegin; i < v.verifyCalls.end; ++i)
        if (!CountsProcessors(calls[i])) testEnd = i + 1;
    // The query after the check searches only when the check left the handle unbound: no adapter at the place.
    bool bound = v.queryResult == NO_ERROR_RESULT;
    for (size_t i = v.queryCalls.begin; i < v.queryCalls.end; ++i)
        if (!CountsProcessors(calls[i])) bound = false;

    PlaceStory test;
    test.location = location.value_or(0);
    test.place = PlaceName(v.type.ByPort(), test.location);
    test.calls = testCalls;
    const Stretch stretch{&calls, testBegin, testEnd};
    const Finding finding = TestOfPlace(v, probe, stretch.Hardware(), test.location, bound);
    test.outcome = bound ? PlaceOutcome::FOUND : finding.outcome == PlaceOutcome::FOUND ? PlaceOutcome::NOT_EXAMINED : finding.outcome;
    test.finding = finding.detail;
    story.test = test;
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
    return story;
}
