// The PC Card's test read back: the resources the PC Card support recorded, read as the library reads them.
#include "common/hardware_description.h"
#include "common/hardware_records.h"
#include "platform/platform.h"
#include "text/names.h"
#include "explain/decoders.h"

Finding DecodePcCard(const Stretch& test, std::optional<uint32_t> base, bool found) {
    std::optional<uint32_t> openResult, queryResult;
    Bytes value;
    for (size_t i = test.begin; i < test.end; ++i) {
        const PlatformCall& c = test[i];
        if (c.kind == CallKind::REG_OPEN && SameNameIgnoringCase(c.key, PCMCIA_KEY_PATH)) openResult = c.result;
        if (c.kind == CallKind::REG_QUERY && SameNameIgnoringCase(c.key, PCMCIA_KEY_PATH)) {
            queryResult = c.result;
            value = c.data;
        }
    }
    PcCardFinding f;
    if (!openResult) return {PlaceOutcome::NOT_EXAMINED, f};
    if (*openResult != REG_SUCCESS) {
        f.reason = PcCardFinding::NO_KEY;
        f.result = *openResult;
        return {PlaceOutcome::NOTHING_ANSWERS, f};
    }
    if (!queryResult || *queryResult != REG_SUCCESS) {
        f.reason = PcCardFinding::NOTHING_RECORDED;
        f.result = queryResult.value_or(REG_FILE_NOT_FOUND);
        return {PlaceOutcome::NOTHING_ANSWERS, f};
    }
    ReadPcCardResources(value.data(), static_cast<uint32_t>(value.size()), &f.port, &f.interrupt);
    if (found) {
        f.reason = PcCardFinding::FOUND;
        return {PlaceOutcome::FOUND, f};
    }
    if (f.port == NOT_RECORDED) {
        f.reason = PcCardFinding::NO_PORT;
        return {PlaceOutcome::NOTHING_ANSWERS, f};
    }
    // A place the calls do not name is not the recorded port's: the library did not take it.
    if (!base || f.port != *base) {
        f.reason = PcCardFinding::ELSEWHERE;
        return {PlaceOutcome::NOTHING_ANSWERS, f};
    }
    f.reason = PcCardFinding::HERE_BUT_WENT_ON;
    return {PlaceOutcome::CALL_FAILED, f};
}
