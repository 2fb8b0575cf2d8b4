#pragma once

// The emulator's stand-ins for the decoder and the reader, and the address it gives a command
// server. Their barcodes, swipes and address come from the process's mock data
// (emulatorMockData()), whose settings file is EmulatorSettingsFile in the Documents directory.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "trevano/TrevanoEvents.h"
#include "trevano/backend/MockData.h"

namespace trevano {

// Request codes the emulator passes to its processors.
enum EmuDecoderRequest : int { EmuDecoderStarted = 5, EmuDecoderScan = 6 };
enum EmuMsrRequest : int { EmuMsrSwipe = 0, EmuMsrStarted = 1 };

inline constexpr const char* EmulatorSettingsFile = "TrevanoEmulator.plist";

// The process's mock data, made from EmulatorSettingsFile on first use. Main thread.
MockData& emulatorMockData();
// Drops it, so that the next use reads the settings file again (test reset).
void resetEmulatorMockDataForTesting();

class EmuDecProcessor {
public:
    // EmuDecoderStarted: decoderReady. EmuDecoderScan: decoderDataReceived with a barcode drawn
    // from the list (nothing when the list is empty). Other codes: nothing.
    void processesRequest(int code, const std::shared_ptr<DelegateList>& toDelegateList);
    void removeAllBarcodeList() { emulatorMockData().removeAllBarcodeData(); }
    void insertBarcodeResult(const std::string& barcode) {
        emulatorMockData().insertBarcodeResult(barcode);
    }
    const std::vector<std::string>& barcodes() const { return emulatorMockData().barcodeQueue; }
};

class EmuMsrProcessor {
public:
    // EmuMsrStarted: msrReady. EmuMsrSwipe: msrStringDataReceived with a swipe drawn from the
    // list, as valid data (nothing when the list is empty). Other codes: nothing.
    void processesRequest(int code, const std::shared_ptr<DelegateList>& toDelegateList);
    void removeAllMSRList() { emulatorMockData().removeAllMSRData(); }
    void insertMsrData(const std::string& swipe) { emulatorMockData().insertMsrData(swipe); }
    const std::vector<std::string>& swipes() const { return emulatorMockData().MsrQueue; }
};

// The settings file's address and port; the loopback address and "6000" where it has none.
class EmuIpinfo {
public:
    std::string getIpAddress() const;
    std::string getPort() const;
};

}  // namespace trevano
