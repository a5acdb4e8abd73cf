// What every port probe starts with: the port check of its range; and the access a probe ended on.
#include "explain/decoders.h"

#include "calls/hardware_calls.h"

std::optional<PortFinding> DecodePortCheck(const PlatformCall& check) {
    if (check.result == 0) return std::nullopt;
    PortFinding finding;
    finding.reason = check.result == HW_PORTS_IN_USE ? PortFinding::IN_USE : PortFinding::CHECK_REFUSED;
    finding.start = check.port;
    finding.length = check.length;
    finding.result = check.result;
    return finding;
}

PortAccess AccessAt(const PlatformCall& call, uint32_t base) { return {call.kind, call.port - base, call.value}; }

Finding FailedAccess(const PlatformCall& call, uint32_t base) {
    PortFinding failed;
    failed.reason = PortFinding::CALL_FAILED;
    failed.result = call.result;
    failed.access = AccessAt(call, base);
    return {PlaceOutcome::CALL_FAILED, failed};
}
