#pragma once

// Backend plumbing: applications use Trevano.h and the headers beside it (include/trevano/).
// The emulated backend's store of test data.
//
// Test data for emulated scanning: a list of barcodes and a list of card swipes to draw from at
// random, and the address and port of a command server, read from a settings file (an XML
// property list) in the Documents directory. The file is made with the defaults when missing:
//
//     <dict><key>IpAddress</key><string>127.0.0.1</string><key>Port</key><string>6000</string></dict>
//
// Threading: one thread at a time (each object; no locking).

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trevano {

class MockData {
public:
    // Refused: raises TrevanoException "IncorrectInitializationMethod". Use initWithPlistFile.
    MockData();

    // The store of the settings file `plistFile` in the Documents directory; none when the name
    // is not a plain file name (empty, ".", "..", or holding a '/'), which would leave it.
    static std::shared_ptr<MockData> initWithPlistFile(const std::string& plistFile);

    void insertBarcodeResult(const std::string& br) { barcodeQueue.push_back(br); }
    void insertMsrData(const std::string& msdata) { MsrQueue.push_back(msdata); }
    void removeAllBarcodeData() { barcodeQueue.clear(); }
    void removeAllMSRData() { MsrQueue.clear(); }
    // A uniform random entry, which stays in the list; none for an empty list.
    std::optional<std::string> obtainDecodeResult() const;
    std::optional<std::string> obtainMsrData() const;
    std::optional<std::string> obtainIpAddress() const { return IPaddress; }
    std::optional<std::string> obtainPort() const { return port; }

    // Reads the settings of an XML property list: its root dictionary's "IpAddress" and "Port"
    // texts, each none when missing or not a text. False when `xml` holds no dictionary.
    static bool readSettings(const std::string& xml, std::optional<std::string>& address,
                             std::optional<std::string>& port);
    // The default settings file's content.
    static std::string defaultSettingsXml();

    std::optional<std::string> IPaddress;
    std::optional<std::string> port;
    std::vector<std::string> barcodeQueue;
    std::vector<std::string> MsrQueue;

private:
    struct Token {};

public:
    explicit MockData(Token) {}
};

}  // namespace trevano
