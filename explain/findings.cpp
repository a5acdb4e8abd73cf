// Each finding's record named for scripts: its family and its reason, as identifiers that stay as they are
// whatever the words say.
#include "explain/findings.h"

namespace {

const char* Code(const PortFinding& f) {
    switch (f.reason) {
        case PortFinding::NO_PORT_CALL: return "noPortCall";
        case PortFinding::IN_USE: return "inUse";
        case PortFinding::CHECK_REFUSED: return "checkRefused";
        case PortFinding::CALL_FAILED: return "callFailed";
        case PortFinding::PROBE_ENDED: break;
    }
    return "probeEnded";
}

const char* Code(const OwnerFinding&) { return "ownedByInstalledDriver"; }

const char* Code(const IsaFamilyFinding& f) {
    switch (f.reason) {
        case IsaFamilyFinding::FOUND: return "found";
        case IsaFamilyFinding::NOTHING_ANSWERS: return "nothingAnswers";
        case IsaFamilyFinding::WRONG_IDENTIFICATION: return "wrongIdentification";
        case IsaFamilyFinding::NO_MODEL: return "noModel";
        case IsaFamilyFinding::OTHER_VENDOR: return "otherVendor";
        case IsaFamilyFinding::OTHER_MODEL: break;
    }
    return "otherModel";
}

const char* Code(const Nimble16Finding& f) {
    switch (f.reason) {
        case Nimble16Finding::FOUND: return "found";
        case Nimble16Finding::TOO_FEW_READS: return "tooFewReads";
        case Nimble16Finding::NOTHING_ANSWERS: return "nothingAnswers";
        case Nimble16Finding::OTHER_VENDOR: return "otherVendor";
        case Nimble16Finding::SERIAL_ALL_ONES: return "serialAllOnes";
        case Nimble16Finding::SERIAL_ZERO: return "serialZero";
        case Nimble16Finding::NOT_TAKEN: break;
    }
    return "notTaken";
}

const char* Code(const IsaPnpFinding& f) {
    switch (f.reason) {
        case IsaPnpFinding::FOUND: return "found";
        case IsaPnpFinding::FOUND_WITH_EEPROM: return "foundWithEeprom";
        case IsaPnpFinding::FOUND_THOUGH_EEPROM: return "foundThoughEeprom";
        case IsaPnpFinding::NOTHING_ANSWERS: return "nothingAnswers";
        case IsaPnpFinding::NO_SIGNATURE: return "noSignature";
        case IsaPnpFinding::STUCK_LOW: return "stuckLow";
        case IsaPnpFinding::EEPROM_FAILED: return "eepromFailed";
        case IsaPnpFinding::OTHER_VENDOR: break;
    }
    return "otherVendor";
}

const char* Code(const PciFinding& f) {
    switch (f.reason) {
        case PciFinding::NOT_LOADED: return "notLoaded";
        case PciFinding::NO_ENTRY: return "noEntry";
        case PciFinding::NOT_READ: return "notRead";
        case PciFinding::READ_FAILED: return "readFailed";
        case PciFinding::HEADER_UNSEEN: return "headerUnseen";
        case PciFinding::FOUND: return "found";
        case PciFinding::NO_DEVICE: return "noDevice";
        case PciFinding::MAKERS_OTHER_DEVICE: return "makersOtherDevice";
        case PciFinding::OTHER_MAKER: break;
    }
    return "otherMaker";
}

const char* Code(const SlotFinding& f) {
    switch (f.reason) {
        case SlotFinding::FOUND: return "found";
        case SlotFinding::EMPTY: return "empty";
        case SlotFinding::OTHER_BOARD: break;
    }
    return "otherBoard";
}

const char* Code(const PcCardFinding& f) {
    switch (f.reason) {
        case PcCardFinding::NOT_READ: return "notRead";
        case PcCardFinding::NO_KEY: return "noKey";
        case PcCardFinding::NOTHING_RECORDED: return "nothingRecorded";
        case PcCardFinding::FOUND: return "found";
        case PcCardFinding::NO_PORT: return "noPort";
        case PcCardFinding::ELSEWHERE: return "elsewhere";
        case PcCardFinding::HERE_BUT_WENT_ON: break;
    }
    return "hereButWentOn";
}

const char* Code(const VerifiedFinding& f) { return f.found ? "adapterAnswers" : "noAdapter"; }

template <typename T> constexpr const char* FAMILY = "";
template <> constexpr const char* FAMILY<PortFinding> = "ports";
template <> constexpr const char* FAMILY<OwnerFinding> = "installedDriver";
template <> constexpr const char* FAMILY<IsaFamilyFinding> = "isaFamily";
template <> constexpr const char* FAMILY<Nimble16Finding> = "nimble16";
template <> constexpr const char* FAMILY<IsaPnpFinding> = "isaPnp";
template <> constexpr const char* FAMILY<PciFinding> = "pci";
template <> constexpr const char* FAMILY<SlotFinding> = "slotRecords";
template <> constexpr const char* FAMILY<PcCardFinding> = "pcCard";
template <> constexpr const char* FAMILY<VerifiedFinding> = "check";

}  // namespace

const char* FindingFamily(const FindingDetail& finding) {
    return std::visit([](const auto& f) { return FAMILY<std::decay_t<decltype(f)>>; }, finding);
}

const char* FindingReason(const FindingDetail& finding) {
    return std::visit([](const auto& f) { return Code(f); }, finding);
}

const char* EepromFailureCode(EepromRead::Failure failure) {
    switch (failure) {
        case EepromRead::NONE: return "none";
        case EepromRead::BROKE_OFF: return "brokeOff";
        case EepromRead::NO_ACK: return "noAcknowledge";
        case EepromRead::BYTE_BROKE_OFF: return "byteBrokeOff";
        case EepromRead::HELD_LOW: return "heldLow";
        case EepromRead::NOT_READ: return "notRead";
        case EepromRead::ENDED_BEFORE_BYTE: break;
    }
    return "endedBeforeByte";
}
