/*
 * Turns the emulator's request codes into delegate callbacks, taking the data from one MockData
 * object shared by the whole process. That object is made on first use under a mutex; the mutex
 * covers the pointer and not later use of the returned reference, so the lists are to be used from
 * the main thread.
 */
#include "emulator/EmuProcessors.h"

#include <mutex>

#include "cards/CardFieldsDelivery.h"
#include "trevano/host/MainQueue.h"

namespace trevano {

namespace {
std::mutex mockMutex;
std::shared_ptr<MockData> mock;
}  // namespace

MockData& emulatorMockData() {
    std::lock_guard<std::mutex> lock(mockMutex);
    // initWithPlistFile gives null only for a name that is not a plain file name; this constant is
    // one, so the dereference below holds.
    if (!mock) mock = MockData::initWithPlistFile(EmulatorSettingsFile);
    return *mock;
}

void resetEmulatorMockDataForTesting() {
    std::lock_guard<std::mutex> lock(mockMutex);
    // References obtained earlier, such as the one barcodes() returns, are invalid after this.
    mock.reset();
}

void EmuDecProcessor::processesRequest(int code,
                                       const std::shared_ptr<DelegateList>& toDelegateList) {
    if (!toDelegateList) return;
    if (code == EmuDecoderStarted) {
        deliver<&TrevanoEventsProtocol::decoderReady>(*toDelegateList);
    } else if (code == EmuDecoderScan) {
        if (auto barcode = emulatorMockData().obtainDecodeResult()) {
            deliver<&TrevanoEventsProtocol::decoderDataReceived>(*toDelegateList, *barcode);
            // Mock data names no symbology.
            if (anyDelegateImplements(*toDelegateList, EventCallback::decoderBarcodeReceived)) {
                // The record's bytes are the characters of the barcode text, and its time is that
                // of the delivery.
                const Barcode record{*barcode, Bytes(barcode->begin(), barcode->end()),
                                     SymbologyUndefined, 0, host::MainQueue::main().now()};
                deliver<&TrevanoEventsProtocol::decoderBarcodeReceived>(*toDelegateList, record);
            }
        }
    }
}

void EmuMsrProcessor::processesRequest(int code,
                                       const std::shared_ptr<DelegateList>& toDelegateList) {
    if (!toDelegateList) return;
    if (code == EmuMsrStarted) {
        deliver<&TrevanoEventsProtocol::msrReady>(*toDelegateList);
    } else if (code == EmuMsrSwipe) {
        if (auto swipe = emulatorMockData().obtainMsrData()) {
            deliver<&TrevanoEventsProtocol::msrStringDataReceived>(*toDelegateList, *swipe, true);
            // Delegates get the raw swipe first and the fields taken from it second.
            deliverCardFields(*swipe, *toDelegateList);
        }
    }
}

std::string EmuIpinfo::getIpAddress() const {
    return emulatorMockData().obtainIpAddress().value_or("127.0.0.1");
}

std::string EmuIpinfo::getPort() const {
    return emulatorMockData().obtainPort().value_or("6000");
}

}  // namespace trevano
