// The Nimble 16's probe read back: the identifier its sixteen reads spell, judged by the module's rule.
#include <algorithm>

#include "modules/nimble16_registers.h"
#include "explain/decoders.h"

namespace {

constexpr uint8_t NOTHING_ANSWERS = 0xFF;

}  // namespace

// Needs a non-empty `hw`. A failed last access is reported first, before any bits are judged.
Finding DecodeNimble16(const std::vector<const PlatformCall*>& hw, uint32_t base, bool found) {
    const PlatformCall& last = *hw.back();
    if (last.result != 0) return FailedAccess(last, base);
    std::vector<uint8_t> reads;
    for (const PlatformCall* a : hw)
        if (a->kind == CallKind::READ_PORT) reads.push_back(static_cast<uint8_t>(a->value));
    Nimble16Finding f;
    f.reads = reads.size();
    if (reads.size() < NIMBLE16_IDENTIFIER_READS) {
        f.reason = Nimble16Finding::TOO_FEW_READS;
        return {PlaceOutcome::OTHER_BOARD, f};
    }
    // The first read ends up in the highest bits. Starting from zero, masked bits 1, 2, 3 give 1,
    // then 6, then 27.
    for (uint8_t bits : reads) f.identifier = f.identifier << 2 | (bits & NIMBLE16_BITS_PER_READ);
    if (found) {
        f.reason = Nimble16Finding::FOUND;
        return {PlaceOutcome::FOUND, f};
    }
    // Looks at the whole bytes, not the masked bits: sixteen reads of 0x03 spell the same
    // identifier as sixteen of 0xFF, but something did answer.
    if (std::all_of(reads.begin(), reads.end(), [](uint8_t r) { return r == NOTHING_ANSWERS; })) {
        f.reason = Nimble16Finding::NOTHING_ANSWERS;
        return {PlaceOutcome::NOTHING_ANSWERS, f};
    }
    // Reached only when the library did not report the place, so an identifier that passes the
    // rule is told as not taken.
    switch (Nimble16Classify(f.identifier)) {
        case NIMBLE16_OTHER_VENDOR: f.reason = Nimble16Finding::OTHER_VENDOR; break;
        case NIMBLE16_SERIAL_ALL_ONES: f.reason = Nimble16Finding::SERIAL_ALL_ONES; break;
        case NIMBLE16_SERIAL_ZERO: f.reason = Nimble16Finding::SERIAL_ZERO; break;
        case NIMBLE16_MAKERS: f.reason = Nimble16Finding::NOT_TAKEN; break;
    }
    return {PlaceOutcome::OTHER_BOARD, f};
}
