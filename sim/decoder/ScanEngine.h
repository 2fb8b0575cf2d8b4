#pragma once

// The virtual sled's scan engine (the decoder): menu commands, settings, identity and barcodes.
// Set it on the decoder endpoint:
//
//     auto& engine = sled.decoder().emplaceComponent<sim::ScanEngine>();
//     engine.scan("4006381333931");          // a barcode read with the trigger key
//     engine.setBarcodeInView("0123456789");  // read when the phone sends the trigger command
//
// What the phone writes is read as a stream of commands:
//
// - SYN '1' CR and SYN '0' CR enable and disable scanning; SYN 'T' CR triggers a read of the
//   barcode in view, SYN 'U' CR stops it. None of them is answered.
// - A menu command: SYN 'M' CR (or SYN 'Y' CR), sub-commands joined by ';', then '.' (keep the
//   settings through a power cycle) or '!' (until the next power cycle). A sub-command is a
//   mnemonic followed by a value (set), '?' (current value) or '^' (factory default). Each is
//   answered with the mnemonic and the value, ended by ACK; a value the setting does not take
//   by NAK, a mnemonic the engine does not know by ENQ. The answers of one command go out as one
//   message, joined by ';'. A command with no terminator yet waits for more bytes; a new header
//   abandons it.
// - "DEFALT" restores the factory settings (saved ones too); "DECHDR" switches the
//   message-header frame around barcodes; "ALLENA" switches every symbology; "KBDSTY" is a
//   setting like the others (factory value 0), so the marker query "KBDSTY^" is answered
//   "KBDSTY0" ACK. The identity mnemonics (REV_DR, REV_SD, REV_WA, USBSRN, SERNUM) answer with
//   their text whatever follows them.
//
// Barcodes go out, with the header on, as
//     SYN 0xFE <length of what follows CR, 4 bytes little-endian> CR "MSGGET" <data length,
//     4 decimal digits> <symbology code> '0' '0' GS <data>
// and with the header off as the bare data. The symbology code is the engine's one-byte code
// (docs/decoder-symbology-codes.md; a few are named in ScanEngine::Code); a read given none is
// sent as Code 128. Any byte may be given, to play an engine with codes the phone does not know.
//
// The engine leaves the factory with the factory settings but the header switched on (the sled
// needs it); a factory default switches it off until the phone switches it on again.
//
// Written from the menu-command descriptions, not from the library: it is the check of the
// library's builders and parser.
//
// Threading: main thread only, like the rest of the virtual sled.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/Endpoint.h"

namespace trevano::sim {

class ScanEngine : public Component {
public:
    static constexpr std::uint8_t kAck = 0x06;
    static constexpr std::uint8_t kNak = 0x15;
    static constexpr std::uint8_t kEnq = 0x05;

    ScanEngine();
    ~ScanEngine() override;

    void onSessionOpened() override;
    void onSessionClosed() override;
    void onBytes(const std::uint8_t* data, std::size_t size) override;

    // ---- Barcodes (scriptable); each gives false when nothing was sent (no session, scanning
    // disabled, or too long for one message)

    // The engine's codes of a few symbologies, as it puts them in the header.
    struct Code {
        static constexpr std::uint8_t kCode128 = 'K';
        static constexpr std::uint8_t kCode39 = 'N';
        static constexpr std::uint8_t kDataMatrix = 'Q';
        static constexpr std::uint8_t kEAN13 = 'R';
        static constexpr std::uint8_t kEAN8 = 'U';
        static constexpr std::uint8_t kPDF417 = 'n';
        static constexpr std::uint8_t kQRCode = 'r';
        static constexpr std::uint8_t kUPCA = 'w';
    };

    // A read made with the sled's trigger key. `symbology` is the code byte put in the header.
    bool scan(const std::string& data, std::uint8_t symbology = Code::kCode128);
    // What a trigger command reads; none: the trigger reads nothing.
    void setBarcodeInView(std::optional<std::string> data, std::uint8_t symbology = Code::kCode128);

    // ---- Settings

    // The current value of a setting (as last set), none for a mnemonic the engine lacks.
    std::optional<std::string> setting(const std::string& mnemonic) const;
    // The value kept through a power cycle.
    std::optional<std::string> savedSetting(const std::string& mnemonic) const;
    // Switches the engine off and on: unsaved settings are lost, scanning is enabled again.
    void powerCycle();
    bool isScanningEnabled() const { return scanningEnabled_; }
    bool isHeaderOn() const;

    // Identity texts the engine reports.
    struct Identity {
        std::string revision = " 31.04.02 engine";  // after "REV_DR"
        std::string driverRevision = "2.18";
        std::string softwareRevision = "5.1.7";
        std::string engineSerialNumber = "EN0042917";
        std::string serialNumber = "DS12345678";
    };
    Identity& identity() { return identity_; }

    // ---- What the phone sent

    // The menu commands received (header to terminator) and the short commands, in order; the
    // last kRecordLimit at least (sim/Records.h).
    const std::vector<Bytes>& commands() const { return commands_; }
    unsigned triggers() const { return triggers_; }
    // Sub-commands answered with NAK or ENQ.
    unsigned rejected() const { return rejected_; }

    // One mnemonic the engine knows (defined with the engine's table).
    struct Setting;

private:
    const Setting* find(const std::string& mnemonic) const;
    void handleMenu(const Bytes& payload, bool save);
    std::string answer(const std::string& command, bool save);
    bool validValue(const Setting& setting, const std::string& value) const;
    void restoreFactory();
    bool sendBarcode(const std::string& data, std::uint8_t symbology);

    std::map<std::string, std::string> current_;
    std::map<std::string, std::string> saved_;
    Identity identity_;
    bool scanningEnabled_ = true;
    std::optional<std::string> inView_;
    std::uint8_t inViewSymbology_ = Code::kCode128;
    std::vector<Bytes> commands_;
    unsigned triggers_ = 0;
    unsigned rejected_ = 0;
};

}  // namespace trevano::sim
