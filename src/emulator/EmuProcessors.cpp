#include "emulator/EmuProcessors.h"

#include <cstdint>
#include <random>

namespace trevano {

std::optional<std::string> pickRandomText(const std::vector<std::string>& list) {
    if (list.empty()) return std::nullopt;
    static std::random_device source;
    const std::uint32_t r = source();
    return list[r % list.size()];
}

void EmuDecProcessor::processesRequest(int code,
                                       const std::shared_ptr<DelegateList>& toDelegateList) {
    if (!toDelegateList) return;
    if (code == EmuDecoderStarted) {
        deliver<&TrevanoEventsProtocol::decoderReady>(*toDelegateList);
    } else if (code == EmuDecoderScan) {
        if (auto barcode = pickRandomText(barcodes_)) {
            deliver<&TrevanoEventsProtocol::decoderDataReceived>(*toDelegateList, *barcode);
        }
    }
}

void EmuMsrProcessor::processesRequest(int code,
                                       const std::shared_ptr<DelegateList>& toDelegateList) {
    if (!toDelegateList) return;
    if (code == EmuMsrStarted) {
        deliver<&TrevanoEventsProtocol::msrReady>(*toDelegateList);
    } else if (code == EmuMsrSwipe) {
        if (auto swipe = pickRandomText(swipes_)) {
            deliver<&TrevanoEventsProtocol::msrStringDataReceived>(*toDelegateList, *swipe, true);
        }
    }
}

}  // namespace trevano
