/*
 * Models the scan engine behind the decoder protocol: it parses the phone's commands, keeps the
 * engine's settings and sends barcodes. onBytes finds whole commands in the endpoint's inbox;
 * enable, disable and trigger commands act at once, while menu commands pass through handleMenu to
 * answer, which checks each sub-command against the kSettings table. Settings live in two maps,
 * current_ for the values in force and saved_ for those that survive powerCycle(). A barcode
 * leaves through sendBarcode, whether a trigger or a call to scan() caused it, and the DECHDR
 * setting decides its form.
 */
#include "sim/decoder/ScanEngine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace trevano::sim {

namespace {

constexpr std::uint8_t kSyn = 0x16;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kGs = 0x1D;
// The longest data whose length the four-digit field in the message header can state.
constexpr std::size_t kMaxDataDigits = 9999;

enum class Kind {
    Switch,    // "0" or "1"
    Choice,    // one character of `choices`
    Range,     // decimal digits, `low` to `high`
    Byte,      // exactly one byte
    Identity,  // read-only text
    Action,    // no value (DEFALT)
};

}  // namespace

struct ScanEngine::Setting {
    const char* mnemonic;
    Kind kind;
    // The value restoreFactory() sets and a "^" query reports. Identity and Action entries leave
    // it empty, as they store nothing.
    const char* factory;
    // The inclusive bounds of a Range; validValue() reads them for no other kind.
    long low = 0;
    long high = 0;
    // The characters a Choice accepts, each of them a whole value.
    const char* choices = "";
    bool symbologyEnable = false;  // switched by ALLENA
};

namespace {

using S = ScanEngine;

// The bounds 0 and 1 are only informative here: validValue() compares a Switch with "0" and "1"
// directly.
constexpr S::Setting sw(const char* m, const char* factory, bool symbology = false) {
    return {m, Kind::Switch, factory, 0, 1, "", symbology};
}
// For the switches that ALLENA sets together. An entry made with sw(), such as COMENA, keeps its
// value when ALLENA changes.
constexpr S::Setting en(const char* m, const char* factory) {
    return sw(m, factory, true);
}
constexpr S::Setting choice(const char* m, const char* choices, const char* factory) {
    return {m, Kind::Choice, factory, 0, 0, choices};
}
constexpr S::Setting range(const char* m, long low, long high, const char* factory) {
    return {m, Kind::Range, factory, low, high};
}

// Every mnemonic the engine knows, with its factory value.
const S::Setting kSettings[] = {
    // Beeper, trigger, aimer, illumination, delays, centering, preferred symbology.
    sw("BEPPWR", "1"),
    sw("BEPTRG", "0"),
    sw("DECHDR", "0"),
    sw("BEPBEP", "1"),
    range("BEPLVL", 0, 3, "3"),
    range("BEPFQ1", 400, 9000, "2700"),
    range("BEPFQ2", 200, 9000, "250"),
    sw("BEPBIP", "0"),
    range("BEPRPT", 1, 9, "1"),
    range("BEPERR", 1, 9, "1"),
    range("DLYGRD", 0, 30000, "750"),
    choice("PAPHH", "CFS", "F"),
    range("TRGSTO", 0, 300000, "30000"),
    choice("SCNAIM", "012", "2"),
    sw("SCNLED", "1"),
    sw("PRFENA", "0"),
    {"PRFCOD", Kind::Byte, "0"},
    {"PRFBLK", Kind::Byte, "0"},
    range("PRFPTO", 100, 3000, "500"),
    sw("DECWIN", "0"),
    range("DECTOP", 0, 100, "40"),
    range("DECBOT", 0, 100, "60"),
    range("DECLFT", 0, 100, "40"),
    range("DECRGT", 0, 100, "60"),
    sw("ALLENA", "1"),
    range("KBDSTY", 0, 9, "0"),
    {"DEFALT", Kind::Action, ""},
    {"REV_DR", Kind::Identity, ""},
    {"REV_SD", Kind::Identity, ""},
    {"REV_WA", Kind::Identity, ""},
    {"USBSRN", Kind::Identity, ""},
    {"SERNUM", Kind::Identity, ""},
    // Symbologies.
    en("UPAENA", "1"),
    sw("UPACKX", "1"),
    sw("UPANSX", "1"),
    sw("UPAAD2", "0"),
    sw("UPAAD5", "0"),
    sw("UPAAPR", "0"),
    sw("UPAADS", "0"),
    choice("CPNENA", "012", "0"),
    en("UPEEN0", "1"),
    sw("UPEEXP", "0"),
    sw("UPEARQ", "0"),
    sw("UPEADS", "0"),
    sw("UPECKX", "1"),
    sw("UPENSX", "0"),
    sw("UPEAD2", "0"),
    sw("UPEAD5", "0"),
    en("UPEEN1", "0"),
    en("E13ENA", "1"),
    sw("E13CKX", "1"),
    sw("E13AD2", "0"),
    sw("E13AD5", "0"),
    sw("E13ARQ", "0"),
    sw("E13ADS", "0"),
    sw("E13ISB", "0"),
    en("EA8ENA", "1"),
    sw("EA8CKX", "1"),
    sw("EA8AD2", "0"),
    sw("EA8AD5", "0"),
    sw("EA8ARQ", "0"),
    sw("EA8ADS", "0"),
    en("CBRENA", "1"),
    sw("CBRSSX", "0"),
    choice("CBRCK2", "012", "0"),
    choice("CBRCCT", "012", "0"),
    range("CBRMIN", 2, 60, "4"),
    range("CBRMAX", 2, 60, "60"),
    en("C39ENA", "1"),
    sw("C39SSX", "0"),
    choice("C39CK2", "012", "0"),
    range("C39MIN", 0, 48, "0"),
    range("C39MAX", 0, 48, "48"),
    sw("C39APP", "0"),
    sw("C39B32", "0"),
    sw("C39ASC", "0"),
    en("I25ENA", "1"),
    choice("I25CK2", "012", "0"),
    range("I25MIN", 2, 80, "4"),
    range("I25MAX", 2, 80, "80"),
    en("N25ENA", "0"),
    choice("N25CK2", "012", "0"),
    range("N25MIN", 2, 80, "4"),
    range("N25MAX", 2, 80, "80"),
    en("C93ENA", "1"),
    range("C93MIN", 0, 80, "0"),
    range("C93MAX", 0, 80, "80"),
    en("R25ENA", "0"),
    range("R25MIN", 1, 48, "4"),
    range("R25MAX", 1, 48, "48"),
    en("A25ENA", "0"),
    range("A25MIN", 1, 48, "4"),
    range("A25MAX", 1, 48, "48"),
    en("X25ENA", "0"),
    range("X25MIN", 1, 80, "4"),
    range("X25MAX", 1, 80, "80"),
    en("C11ENA", "0"),
    range("C11MIN", 1, 80, "4"),
    range("C11MAX", 1, 80, "80"),
    choice("C11CK2", "01", "1"),
    en("128ENA", "1"),
    range("128MIN", 0, 80, "0"),
    range("128MAX", 0, 90, "80"),
    sw("ISBENA", "0"),
    en("GS1ENA", "1"),
    range("GS1MIN", 1, 80, "1"),
    range("GS1MAX", 0, 80, "80"),
    en("TELENA", "0"),
    range("TELMIN", 1, 60, "1"),
    range("TELMAX", 1, 60, "60"),
    choice("TELOLD", "01", "0"),
    en("MSIENA", "0"),
    range("MSIMIN", 4, 48, "4"),
    range("MSIMAX", 4, 48, "48"),
    choice("MSICHK", "0123456", "0"),
    en("RSSENA", "1"),
    en("RSLENA", "1"),
    en("RSEENA", "1"),
    range("RSEMIN", 4, 74, "4"),
    range("RSEMAX", 4, 74, "74"),
    sw("COMENA", "0"),
    sw("COMUPC", "0"),
    range("COMMIN", 1, 2435, "1"),
    range("COMMAX", 1, 2435, "2435"),
    choice("EANEMU", "01234", "0"),
    en("CBAENA", "0"),
    range("CBAMIN", 1, 600, "1"),
    range("CBAMAX", 1, 600, "600"),
    en("CBFENA", "0"),
    range("CBFMIN", 1, 2048, "1"),
    range("CBFMAX", 1, 2048, "2048"),
    en("PDFENA", "1"),
    range("PDFMIN", 1, 2750, "1"),
    range("PDFMAX", 1, 2750, "2750"),
    en("IDMENA", "1"),
    range("IDMMIN", 1, 3116, "1"),
    range("IDMMAX", 1, 3116, "3116"),
    en("MAXENA", "0"),
    range("MAXMIN", 1, 7833, "1"),
    range("MAXMAX", 1, 7833, "7833"),
    en("AZTENA", "1"),
    range("AZTMIN", 1, 3832, "1"),
    range("AZTMAX", 1, 3832, "3832"),
    en("HX_ENA", "0"),
    range("HX_MIN", 1, 7833, "1"),
    range("HX_MAX", 1, 7833, "7833"),
    en("MPDENA", "0"),
    range("MPDMIN", 1, 366, "1"),
    range("MPDMAX", 1, 366, "366"),
    en("T39ENA", "0"),
    en("QRCENA", "1"),
    range("QRCMIN", 1, 7089, "1"),
    range("QRCMAX", 1, 7089, "7089"),
};

std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

ScanEngine::ScanEngine() {
    restoreFactory();
    // Leaves the factory configured for the sled: message header on.
    // A std::string, not the literal: g++ 12 at -O3 warns falsely (-Wrestrict) on the literal.
    current_["DECHDR"] = saved_["DECHDR"] = std::string("1");
}

ScanEngine::~ScanEngine() = default;

void ScanEngine::onSessionOpened() {}
void ScanEngine::onSessionClosed() {}

// The match is exact, including case. The pointer leads into the static table, so it stays valid;
// null means an unknown mnemonic.
const ScanEngine::Setting* ScanEngine::find(const std::string& mnemonic) const {
    for (const Setting& s : kSettings) {
        if (mnemonic == s.mnemonic) return &s;
    }
    return nullptr;
}

// Writes both maps, so the factory values also survive a power cycle. Afterwards each setting that
// can hold a value has an entry, which isHeaderOn() and the "?" query rely on. Whether scanning is
// enabled is not a setting and stays as it was.
void ScanEngine::restoreFactory() {
    for (const Setting& s : kSettings) {
        if (s.kind == Kind::Identity || s.kind == Kind::Action) continue;
        current_[s.mnemonic] = saved_[s.mnemonic] = s.factory;
    }
}

// None for an unknown mnemonic, and also for Identity and Action entries, which are never stored.
std::optional<std::string> ScanEngine::setting(const std::string& mnemonic) const {
    auto it = current_.find(mnemonic);
    if (it == current_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> ScanEngine::savedSetting(const std::string& mnemonic) const {
    auto it = saved_.find(mnemonic);
    if (it == saved_.end()) return std::nullopt;
    return it->second;
}

// Changes made with "!" are lost here, and scanning is on again even if the phone had switched it
// off. The barcode in view and the recorded commands remain.
void ScanEngine::powerCycle() {
    current_ = saved_;
    scanningEnabled_ = true;
}

bool ScanEngine::isHeaderOn() const {
    // at() would throw if the entry were absent, but the constructor fills it in and nothing
    // removes it.
    return current_.at("DECHDR") == "1";
}

void ScanEngine::onBytes(const std::uint8_t* data, std::size_t size) {
    (void)data;
    (void)size;
    // The inbox is read from `at` on and consumed in one go: consuming every command as it is
    // read moves the rest of a long write each time. What was read goes back to the endpoint
    // before anything that may send (and so reach the phone, the session or this engine).
    const Bytes& inbox = endpoint().inbox();
    std::size_t at = 0;
    // Hands back the bytes read so far. The inbox then starts at the first unread byte, so the
    // index has to return to 0 with it.
    const auto settle = [&] {
        endpoint().consume(at);
        at = 0;
    };
    for (;;) {
        // Anything in front of a SYN is noise.
        const auto syn =
            std::find(inbox.begin() + static_cast<std::ptrdiff_t>(at), inbox.end(), kSyn);
        at = static_cast<std::size_t>(syn - inbox.begin());
        // The shortest command is three bytes: SYN, kind, CR. Without any SYN, `at` is at the end
        // of the inbox, so the loop stops here and the final settle() drops all the noise.
        if (inbox.size() - at < 3) break;  // the rest is on its way
        const std::uint8_t kind = inbox[at + 1];
        if (inbox[at + 2] != kCr) {
            // Steps over the SYN alone, not all three bytes, since a real command may start at
            // either of the next two.
            ++at;
            continue;
        }
        if (kind == '1' || kind == '0' || kind == 'T' || kind == 'U') {
            const auto command = inbox.begin() + static_cast<std::ptrdiff_t>(at);
            // Recorded as received, before it takes effect. 'U' has no effect beyond this record.
            appendBounded(commands_, Bytes(command, command + 3));
            at += 3;
            if (kind == '1') scanningEnabled_ = true;
            if (kind == '0') scanningEnabled_ = false;
            if (kind == 'T') {
                // Counted even if there is no barcode in view or sendBarcode() refuses to send it.
                ++triggers_;
                if (inView_) {
                    settle();
                    sendBarcode(*inView_, inViewSymbology_);
                }
            }
            continue;
        }
        if (kind != 'M' && kind != 'Y') {
            ++at;
            continue;
        }
        // A menu command runs to its terminator; a new SYN before it abandons it.
        std::size_t end = at + 3;
        // The search starts after the CR. '.' and '!' end the command, and a SYN shows that the
        // phone began a new one.
        while (end < inbox.size() && inbox[end] != '.' && inbox[end] != '!' && inbox[end] != kSyn) {
            ++end;
        }
        // `at` still points to the SYN, so the partial command stays in the inbox and is read
        // again from its start when more bytes come.
        if (end == inbox.size()) break;  // not complete yet
        if (inbox[end] == kSyn) {
            // The abandoned command is neither recorded nor answered; parsing resumes at the new
            // SYN.
            at = end;
            continue;
        }
        // A copy is needed, because settle() removes these bytes from the inbox before they are
        // used.
        const Bytes command(inbox.begin() + static_cast<std::ptrdiff_t>(at),
                            inbox.begin() + static_cast<std::ptrdiff_t>(end + 1));
        // '.' also writes the values to saved_, while '!' changes only current_.
        const bool save = inbox[end] == '.';
        at = end + 1;
        settle();
        appendBounded(commands_, command);
        // Cuts off the three leading bytes and the terminator: SYN M CR "BEPLVL2." passes on
        // "BEPLVL2".
        handleMenu(Bytes(command.begin() + 3, command.end() - 1), save);
    }
    settle();
}

// Answers all sub-commands in one message, in their order and joined by ';'. "BEPLVL2;BEPFQ1?"
// gives "BEPLVL2" ACK, ';', "BEPFQ12700" ACK when BEPFQ1 has its factory value. Each one takes
// effect by itself, so a rejected one neither stops nor undoes the others.
void ScanEngine::handleMenu(const Bytes& payload, bool save) {
    const std::string all = text(payload);
    std::string reply;
    std::size_t begin = 0;
    for (;;) {
        // find() gives npos after the last ';', which std::min turns into the end of the text. An
        // empty payload still makes one empty sub-command, answered with ENQ.
        const std::size_t end = std::min(all.find(';', begin), all.size());
        // Works as a test for "not the first", because an answer is never empty: it has at least
        // its end byte.
        if (!reply.empty()) reply += ';';
        reply += answer(all.substr(begin, end - begin), save);
        if (end == all.size()) break;
        begin = end + 1;
    }
    endpoint().sendMessage(Bytes(reply.begin(), reply.end()));
}

bool ScanEngine::validValue(const Setting& s, const std::string& value) const {
    switch (s.kind) {
        case Kind::Switch:
            return value == "0" || value == "1";
        case Kind::Choice:
            // strchr also finds the terminating zero of `choices`, so a zero byte as the value has
            // to be ruled out separately.
            return value.size() == 1 && std::strchr(s.choices, value[0]) != nullptr &&
                   value[0] != '\0';
        case Kind::Range: {
            // Seven digits fit a 32-bit long, so std::stol cannot throw, and the highest bound,
            // 300000, needs only six. Leading zeros are accepted and stored as sent.
            if (value.empty() || value.size() > 7) return false;
            if (!std::all_of(value.begin(), value.end(),
                             [](char c) { return c >= '0' && c <= '9'; }))
                return false;
            const long number = std::stol(value);
            return number >= s.low && number <= s.high;
        }
        case Kind::Byte:
            return value.size() == 1;
        // Identity and Action entries take no value.
        default:
            return false;
    }
}

// One sub-command: its answer, with its end byte.
std::string ScanEngine::answer(const std::string& command, bool save) {
    // Six characters are tried first, then five for PAPHH: "PAPHHC" is no mnemonic as a whole, so
    // it is read as PAPHH with the value "C".
    const Setting* s = command.size() >= 6 ? find(command.substr(0, 6)) : nullptr;
    if (s == nullptr && command.size() >= 5) s = find(command.substr(0, 5));
    if (s == nullptr) {
        ++rejected_;
        // The end byte tells the errors apart: ENQ for an unknown mnemonic, NAK for a known one
        // with a value it does not accept. Both echo the sub-command as it came.
        return command + static_cast<char>(kEnq);
    }
    const std::string mnemonic = s->mnemonic;
    const std::string rest = command.substr(mnemonic.size());

    switch (s->kind) {
        // Whatever follows the mnemonic is ignored, so the text is returned with or without a "?".
        case Kind::Identity: {
            std::string value;
            if (mnemonic == "REV_DR") value = identity_.revision;
            if (mnemonic == "REV_SD") value = identity_.driverRevision;
            if (mnemonic == "REV_WA") value = identity_.softwareRevision;
            if (mnemonic == "USBSRN") value = identity_.engineSerialNumber;
            if (mnemonic == "SERNUM") value = identity_.serialNumber;
            return mnemonic + value + static_cast<char>(kAck);
        }
        case Kind::Action:
            if (!rest.empty()) {
                ++rejected_;
                return command + static_cast<char>(kNak);
            }
            // Resets both maps, so it makes no difference whether the command ended in '.' or '!'.
            restoreFactory();
            return mnemonic + static_cast<char>(kAck);
        default:
            break;
    }
    // The queries come before validation, as a Byte setting would accept "?" or "^" as its value.
    if (rest == "?") return mnemonic + current_[mnemonic] + static_cast<char>(kAck);
    if (rest == "^") return mnemonic + s->factory + static_cast<char>(kAck);
    if (!validValue(*s, rest)) {
        ++rejected_;
        return command + static_cast<char>(kNak);
    }
    const auto store = [&](const std::string& m, const std::string& value) {
        current_[m] = value;
        if (save) saved_[m] = value;
    };
    store(mnemonic, rest);
    // `rest` has been validated as "0" or "1" by now. It goes to each symbology switch with the
    // same save choice, overwriting what was set one by one; a later change to a single symbology
    // leaves ALLENA itself alone.
    if (mnemonic == "ALLENA") {
        for (const Setting& each : kSettings) {
            if (each.symbologyEnable) store(each.mnemonic, rest);
        }
    }
    return mnemonic + rest + static_cast<char>(kAck);
}

// Acts as a pull of the trigger on `data`, whatever is in view. The trigger is counted even when
// the result is false.
bool ScanEngine::scan(const std::string& data, std::uint8_t symbology) {
    ++triggers_;
    return sendBarcode(data, symbology);
}

// Sends nothing by itself: the barcode goes out at each 'T' command from now on, until it is
// replaced or cleared with none.
void ScanEngine::setBarcodeInView(std::optional<std::string> data, std::uint8_t symbology) {
    inView_ = std::move(data);
    inViewSymbology_ = symbology;
}

bool ScanEngine::sendBarcode(const std::string& data, std::uint8_t symbology) {
    if (!scanningEnabled_ || !endpoint().isSessionOpen()) return false;
    // Without the header the data goes out bare: the symbology is not sent, and the 9999-byte
    // limit does not apply.
    if (!isHeaderOn()) return endpoint().sendMessage(Bytes(data.begin(), data.end()));
    if (data.size() > kMaxDataDigits) return false;
    char digits[8];
    // The size check above keeps this at four digits, so the copy of digits + 4 below takes all of
    // them: 12 bytes of data give "0012".
    std::snprintf(digits, sizeof digits, "%04zu", data.size());
    Bytes body;  // what follows CR
    body.insert(body.end(), {'M', 'S', 'G', 'G', 'E', 'T'});
    body.insert(body.end(), digits, digits + 4);
    body.insert(body.end(), {symbology, '0', '0', kGs});
    body.insert(body.end(), data.begin(), data.end());
    Bytes message{kSyn, 0xFE};
    const std::size_t length = body.size();
    // Four bytes, lowest first, unlike the packet framing's length. They count what follows the
    // CR, which is 14 bytes and the data: 12 bytes of data make 26, sent as 1A 00 00 00.
    for (int shift = 0; shift < 32; shift += 8) {
        message.push_back(static_cast<std::uint8_t>(length >> shift));
    }
    message.push_back(kCr);
    message.insert(message.end(), body.begin(), body.end());
    return endpoint().sendMessage(message);
}

}  // namespace trevano::sim
