#pragma once

// The emulator's stand-ins for the decoder and the reader, and the address it gives a command
// server. They keep their own lists of barcodes and swipes, filled by the scripted commands.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "trevano/TrevanoEvents.h"

namespace trevano {

// Request codes the emulator passes to its processors.
enum EmuDecoderRequest : int { EmuDecoderStarted = 5, EmuDecoderScan = 6 };
enum EmuMsrRequest : int { EmuMsrSwipe = 0, EmuMsrStarted = 1 };

// A uniform pick from a list of texts; absent for an empty list.
std::optional<std::string> pickRandomText(const std::vector<std::string>& list);

class EmuDecProcessor {
public:
    // EmuDecoderStarted: decoderReady. EmuDecoderScan: decoderDataReceived with a barcode drawn
    // from the list (nothing when the list is empty). Other codes: nothing.
    void processesRequest(int code, const std::shared_ptr<DelegateList>& toDelegateList);
    void removeAllBarcodeList() { barcodes_.clear(); }
    void insertBarcodeResult(const std::string& barcode) { barcodes_.push_back(barcode); }
    const std::vector<std::string>& barcodes() const { return barcodes_; }

private:
    std::vector<std::string> barcodes_;
};

class EmuMsrProcessor {
public:
    // EmuMsrStarted: msrReady. EmuMsrSwipe: msrStringDataReceived with a swipe drawn from the
    // list, as valid data (nothing when the list is empty). Other codes: nothing.
    void processesRequest(int code, const std::shared_ptr<DelegateList>& toDelegateList);
    void removeAllMSRList() { swipes_.clear(); }
    void insertMsrData(const std::string& swipe) { swipes_.push_back(swipe); }
    const std::vector<std::string>& swipes() const { return swipes_; }

private:
    std::vector<std::string> swipes_;
};

class EmuIpinfo {
public:
    std::string getIpAddress() const { return "127.0.0.1"; }
    std::string getPort() const { return "6000"; }
};

}  // namespace trevano
