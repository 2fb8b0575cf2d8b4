/*
 * Plays the PM controller of a virtual sled towards the phone. Incoming bytes wait in the
 * endpoint's inbox until commandLength() can tell where a command ends; handle() then passes the
 * command to the fixed, framed or firmware branch, which changes state, answers, or feeds the boot
 * loader. Answers and unasked reports share send(), which does nothing outside a session. The
 * setters play the hardware side: they change the battery, charger and record values that the
 * answers are built from. Periodic reports run on main-queue timers that restartTimers() rebuilds
 * whenever a session opens or a setting they depend on changes.
 */
#include "sim/pm/PMController.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/VirtualSled.h"
#include "sim/pm/BatteryDischarge.h"

namespace trevano::sim {

namespace {

// Commands from the phone.
enum : std::uint8_t {
    // These codes are the second byte of a command. The first byte is a true count only for framed
    // commands, so the code has to be known before the length can be worked out.
    kChargeStatusQuery = 0x02,
    kVoltageQuery = 0x03,
    kHIDLock = 0x04,
    kPhoneQuery = 0x05,
    kPhoneLevel = 0x06,
    kESD = 0x07,
    kHIDActivate = 0x09,
    kUpdate = 0x10,
    kHIDStatusQuery = 0x11,
    kThresholds = 0x13,
    kTriggerKeySet = 0x15,
    kMSRKeyboardSet = 0x17,
    kMSRKeyboardQuery = 0x18,
    kLedScheme = 0x35,
    kBatteryTypeQuery = 0x40,
    kDetailQuery = 0x41,
    kAuthQuery = 0x42,
    kNotificationTime = 0x43,
    kPhoneChargingSet = 0x45,
    kPhoneChargingQuery = 0x46,
    kHIDRecordQuery = 0xA0,
    kHIDRecordWrite = 0xA2,
    kMfgBlockRead = 0xB7,
};

// Answers and reports to the phone.
enum : std::uint8_t {
    // Some codes serve both directions: 03, 10, 11, 40, 41, 42, 46 and B7 appear here and among
    // the commands, so the direction decides the meaning.
    kChargeStatusReport = 0x01,
    kVoltageReport = 0x03,
    kFirmwareEvent = 0x10,
    kHIDStatusReport = 0x11,
    kScanKeyReport = 0x12,
    kTriggerKeyReport = 0x16,
    kMSRKeyboardReport = 0x19,
    kLedSchemeReport = 0x36,
    kBatteryTypeReport = 0x40,
    kDetailReport = 0x41,
    kAuthReport = 0x42,
    kPhoneChargingReport = 0x46,
    kHIDRecordReport = 0xA1,
    kHIDChangeReport = 0xA4,
    kMfgBlockReport = 0xB7,
};

// A firmware data packet starts with this header; index, count, address and length follow.
constexpr std::uint8_t kFirmwareHeader[5] = {0x0B, 0x10, 0x04, 0x00, 0xE5};
// Five header bytes, index, count, two address bytes and two length bytes: 5 + 1 + 1 + 2 + 2 = 11.
// The payload and one check byte come after.
constexpr std::size_t kFirmwarePrefix = 11;

// Offsets in the HID setting record.
constexpr std::size_t kSignatureSize = 8;
constexpr std::size_t kTimeoutLow = 9;
constexpr std::size_t kTimeoutHigh = 10;
constexpr std::size_t kRecordChecksum = 15;

// With low(), splits a 16-bit value for the wire: 300 gives 01 and 2C. Bits above the sixteenth
// are dropped, so callers limit their values first.
std::uint8_t high(unsigned v) {
    return static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
std::uint8_t low(unsigned v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

// The text, cut or padded with spaces to `size` bytes.
void put(std::uint8_t* at, std::size_t size, const char* text) {
    // Filling first and copying over it leaves the padding in place for short texts. No
    // terminating zero is written, so a ten-character text fills a ten-byte field exactly.
    std::memset(at, ' ', size);
    std::memcpy(at, text, std::min(size, std::strlen(text)));
}

// Also true for an incomplete header, as long as at least three bytes are there and all of them
// fit. Two bytes are not enough: 0B 10 could equally open a framed update command with a count of
// 0B.
bool startsWithFirmwareHeader(const Bytes& inbox) {
    const std::size_t n = std::min(inbox.size(), sizeof kFirmwareHeader);
    return n >= 3 && std::equal(inbox.begin(), inbox.begin() + static_cast<std::ptrdiff_t>(n),
                                kFirmwareHeader);
}

}  // namespace

PMController::PMController() : bootLoader_([this](std::uint8_t event) { firmwareEvent(event); }) {
    // A record as the controller ships it: its own signature, HID off, 300 s scan timeout,
    // phone charging off between 20 and 90 percent, sled minimum 30 percent.
    Record record{'S',  'L',      'H',       'I',  'D', 0x01, 0x02, 0x5A,
                  0x00, low(300), high(300), 0x00, 20,  90,   30,   0x00};
    // Goes through the setter because the last byte above is only a placeholder: the first fifteen
    // bytes add up to 650, which is 138 modulo 256, so the checksum becomes 118 (76 hex).
    setHIDRecord(record);

    // The fields lie end to end and cover bytes 0 to 67; a changed width shifts the offsets of the
    // fields after it.
    std::uint8_t* b = mfgBlock_.data();
    put(b, 4, "MFG1");
    put(b + 4, 18, "SLPM-0001-A");
    put(b + 22, 20, "CFG-STD-01");
    put(b + 42, 10, "PM00012345");
    put(b + 52, 8, "20160217");
    put(b + 60, 8, "ODM00042");
}

// The timer callbacks capture this, so they are cancelled before any member they use is destroyed.
// restart_ is cancelled here and not when a session closes, because a sled restart has to outlive
// the session it ends.
PMController::~PMController() {
    stopTimers();
    staleFlush_.reset();
    restart_.reset();
}

// Reads the sled's configuration at each call, so a changed model affects the next command at
// once, but the notification timer only at the next restartTimers().
bool PMController::isSecondModel() const {
    return endpoint().sled().config().model == SledModel::Second;
}

// ---- Wire helpers

bool PMController::sumsToZero(const std::uint8_t* bytes, std::size_t size) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum += bytes[i];
    return (sum & 0xFF) == 0;
}

// Builds count, code, data and check byte. The count covers everything after itself, and the check
// byte brings the whole frame to 0 modulo 256: code 01 with data 02 02 becomes 04 01 02 02 F7. The
// count is one byte, so data may hold at most 253 bytes.
Bytes PMController::frame(std::uint8_t code, const Bytes& data) {
    Bytes packet;
    packet.reserve(data.size() + 3);
    packet.push_back(static_cast<std::uint8_t>(data.size() + 2));
    packet.push_back(code);
    packet.insert(packet.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (std::uint8_t byte : packet) sum += byte;
    // The outer mask matters when the sum is already 0 modulo 256: 0x100 then has to become 00.
    packet.push_back(static_cast<std::uint8_t>((0x100 - (sum & 0xFF)) & 0xFF));
    return packet;
}

// The result is false when nothing could be sent; some command branches use it to decide whether
// the command counts as accepted.
bool PMController::send(std::uint8_t code, const Bytes& data) {
    if (!sessionOpen_) return false;
    return endpoint().sendRaw(frame(code, data));
}

// ---- Session

void PMController::onSessionOpened() {
    sessionOpen_ = true;
    restartTimers();
}

void PMController::onSessionClosed() {
    // Cleared first, so anything that the calls below might try to send is dropped.
    sessionOpen_ = false;
    bootLoader_.sessionClosed();
    stopTimers();
    staleFlush_.reset();
}

void PMController::stopTimers() {
    notificationTimer_.reset();
    phoneQueryTimer_.reset();
}

// Safe to call at any moment as a refresh: without a session it only stops the timers, and
// onSessionOpened() starts them later. Both periods count from zero again, even when only one
// setting changed.
void PMController::restartTimers() {
    stopTimers();
    if (!sessionOpen_) return;
    host::MainQueue& queue = host::MainQueue::main();
    if (isSecondModel() && notificationPeriod_ > 0.0) {
        notificationTimer_ =
            queue.every(notificationPeriod_, [this] { sendBatteryDetail(); });
    }
    if (phoneQueryEnabled_ && phoneQueryPeriod_ > 0.0) {
        phoneQueryTimer_ =
            queue.every(phoneQueryPeriod_, [this] { askPhoneBatteryLevel(); });
    }
}

// ---- Reading the phone's commands

std::size_t PMController::commandLength(const Bytes& inbox) const {
    if (inbox.size() < 2) return 0;
    // The first byte of these commands does not give their size. 04 05 01 is complete with three
    // bytes; read as a count, its 04 would make the controller wait for two more.
    switch (inbox[1]) {
        case kHIDActivate:
        case kHIDLock:
        case kHIDStatusQuery:
        case kHIDRecordQuery:
            return 4;
        case kPhoneQuery:
        case kTriggerKeySet:
            return 3;
        case kHIDRecordWrite:
            return 2 + kRecordSize;
        default:
            break;
    }
    if (inbox[1] == kUpdate && inbox[0] == kFirmwareHeader[0]) {
        if (inbox.size() < 3) return 0;
        if (startsWithFirmwareHeader(inbox)) {
            if (inbox.size() < kFirmwarePrefix) return 0;
            // The payload length is sent low byte first. A full packet with length bytes 00 02
            // carries 512 bytes, so the command takes 11 + 512 + 1 = 524.
            const std::size_t payload = inbox[9] | (std::size_t{inbox[10]} << 8);
            return kFirmwarePrefix + payload + 1;
        }
    }
    // The count leaves out its own byte: 04 10 01 00 EB is 1 + 4 = 5 bytes long. A count of 0
    // still gives 1, so onBytes() consumes something and its loop moves on.
    return 1 + std::size_t{inbox[0]};
}

void PMController::onBytes(const std::uint8_t* data, std::size_t size) {
    (void)data;
    (void)size;
    // One arrival can hold several commands or only part of one, so the loop works on the inbox
    // rather than on the arguments. The command is copied before consume() removes its bytes from
    // the inbox.
    for (;;) {
        const Bytes& inbox = endpoint().inbox();
        if (inbox.empty()) break;
        const std::size_t length = commandLength(inbox);
        if (length == 0 || length > inbox.size()) break;  // the rest is still on its way
        const Bytes command(inbox.begin(), inbox.begin() + static_cast<std::ptrdiff_t>(length));
        endpoint().consume(length);
        handle(command);
    }
    armStaleFlush();
}

// Each arrival restarts the wait, so kStaleInput counts from the latest bytes. If the rest of a
// command does not come in time, the whole remainder is dropped and ignored as one, and the next
// command starts on a clean boundary.
void PMController::armStaleFlush() {
    staleFlush_.reset();
    if (endpoint().inbox().empty()) return;
    staleFlush_ = host::MainQueue::main().after(kStaleInput, [this] {
        if (endpoint().inbox().empty()) return;
        endpoint().consume(endpoint().inbox().size());
        ignore();
    });
}

void PMController::handle(const Bytes& command) {
    // A count byte of 0 or 1 leaves no room for a code: there is nothing to read.
    if (command.size() < 2) {
        ignore();
        return;
    }
    switch (command[1]) {
        case kHIDActivate:
        case kHIDLock:
        case kHIDStatusQuery:
        case kHIDRecordQuery:
        case kPhoneQuery:
        case kTriggerKeySet:
        case kHIDRecordWrite:
            handleFixed(command);
            return;
        default:
            break;
    }
    // The size test makes sure that the full header was compared, since startsWithFirmwareHeader()
    // also accepts the beginning of one.
    if (startsWithFirmwareHeader(command) && command.size() > kFirmwarePrefix) {
        handleFirmwarePacket(command);
        return;
    }
    handleFramed(command);
}

// These commands have no check byte, so they are compared byte for byte, leading byte included:
// unlocking starts with 04, locking with 02. Anything else with the same code is ignored and
// leaves the state as it was.
void PMController::handleFixed(const Bytes& c) {
    const auto is = [&](std::initializer_list<std::uint8_t> expected) {
        return c.size() == expected.size() && std::equal(c.begin(), c.end(), expected.begin());
    };
    bool accepted = true;
    if (is({0x04, kHIDActivate, 0x01, 0x00}) || is({0x04, kHIDActivate, 0x00, 0x00})) {
        hidActive_ = c[2] == 0x01;
    } else if (is({0x04, kHIDLock, 0x01, 0x00})) {
        hidLocked_ = false;
    } else if (is({0x02, kHIDLock, 0x00, 0x00})) {
        hidLocked_ = true;
    } else if (is({0x04, kHIDStatusQuery, 0x00, 0x00})) {
        send(kHIDStatusReport, {static_cast<std::uint8_t>(hidLocked_ ? 1 : 0),
                                static_cast<std::uint8_t>(hidActive_ ? 1 : 0)});
    } else if (is({0x03, kHIDRecordQuery, 0x00, 0x00})) {
        answerHIDRecord();
    } else if (is({0x04, kPhoneQuery, 0x01}) || is({0x04, kPhoneQuery, 0x00})) {
        phoneQueryEnabled_ = c[2] == 0x01;
        restartTimers();
    } else if (is({0x04, kTriggerKeySet, 0x01}) || is({0x04, kTriggerKeySet, 0x00})) {
        // Answers 01 for done, 05 when the key is unsupported and 00 for a scripted failure. That
        // failure is used up by one command, and only while the key is supported.
        std::uint8_t result = 0x01;
        if (!triggerKeySupported_) {
            result = 0x05;
        } else if (failTriggerKey_) {
            failTriggerKey_ = false;
            result = 0x00;
        } else {
            triggerKeyEnabled_ = c[2] == 0x01;
        }
        send(kTriggerKeyReport, {result});
    } else if (c.size() == 2 + kRecordSize && c[0] == 0x04 && c[1] == kHIDRecordWrite) {
        // Counts as accepted even when the record itself is refused; the phone learns that from
        // the answer.
        writeHIDRecord(c);
    } else {
        accepted = false;
    }
    if (accepted) {
        appendBounded(commands_, c);
    } else {
        ignore();
    }
}

void PMController::handleFramed(const Bytes& c) {
    if (c.size() < 3 || !sumsToZero(c.data(), c.size())) {
        ignore();
        return;
    }
    // In each case below the data length is tested before c[2] and later bytes are read, because a
    // shorter command may end there. For 04 10 01 00 EB the data is two bytes, 01 and 00.
    const std::size_t data = c.size() - 3;  // bytes between the code and the check byte
    const auto has = [&](std::size_t n) { return data == n; };
    const bool second = isSecondModel();
    bool accepted = true;
    switch (c[1]) {
        case kVoltageQuery:
            // A failed send makes this query count as ignored; the same holds for the charge
            // status, manufacturing block and detail queries. The steps go out high byte first.
            accepted = has(0) && send(kVoltageReport, {high(voltageSteps()), low(voltageSteps())});
            break;
        case kChargeStatusQuery:
            accepted = has(0) && sendChargeStatus();
            break;
        case kMfgBlockRead:
            accepted = has(0) && send(kMfgBlockReport, Bytes(mfgBlock_.begin(), mfgBlock_.end()));
            break;
        case kThresholds:
            accepted = has(2);
            if (accepted) thresholds_ = {c[2], c[3]};
            break;
        case kPhoneLevel:
            accepted = has(2);
            if (accepted) {
                phoneLevel_ = c[2];
                ++phoneReports_;
            }
            break;
        case kESD:
            accepted = has(1) && c[2] <= 0x01;
            if (accepted) esdHigh_ = c[2] == 0x01;
            break;
        case kUpdate:
            accepted = has(2) && (c[2] == 0x01 || c[2] == 0x07);
            if (!accepted) break;
            if (c[2] == 0x01) {
                bootLoader_.enable(second ? BootLoader::Layout::Stream
                                          : BootLoader::Layout::Sections);
            } else {
                bootLoader_.disable();
            }
            break;
        case kMSRKeyboardSet:
            accepted = has(4) && c[2] <= 0x01;
            if (!accepted) break;
            msrKeyboard_ = c[2] == 0x01;
            send(kMSRKeyboardReport, {static_cast<std::uint8_t>(msrKeyboard_ ? 1 : 0)});
            break;
        case kMSRKeyboardQuery:
            accepted = has(4);
            if (accepted) {
                send(kMSRKeyboardReport, {static_cast<std::uint8_t>(msrKeyboard_ ? 1 : 0)});
            }
            break;
        case kLedScheme:
            accepted = has(4) && c[2] <= 0x01;
            if (!accepted) break;
            alternateLed_ = c[2] == 0x01;
            send(kLedSchemeReport, {0x01, static_cast<std::uint8_t>(alternateLed_ ? 1 : 0)});
            break;
        case kBatteryTypeQuery:
            accepted = has(4);
            if (accepted) send(kBatteryTypeReport, {batteryType_.value_or(second ? 1 : 0)});
            break;
        case kDetailQuery:
            accepted = second && has(4) && sendBatteryDetail();
            break;
        case kAuthQuery:
            accepted = second && has(4);
            if (accepted) send(kAuthReport, {static_cast<std::uint8_t>(authenticated_ ? 0 : 1)});
            break;
        case kNotificationTime:
            accepted = second && has(4);
            // The byte is a period in seconds; 0 switches the notifications off, because
            // restartTimers() sets up positive periods only.
            if (accepted) setNotificationPeriod(c[2]);
            break;
        case kPhoneChargingSet:
            accepted = second && has(4) && c[2] <= 0x01;
            if (!accepted) break;
            std::copy(c.begin() + 2, c.begin() + 6, phoneCharging_.begin());
            sendChargingInfo();
            break;
        case kPhoneChargingQuery:
            accepted = second && has(4);
            if (accepted) sendChargingInfo();
            break;
        default:
            accepted = false;
            break;
    }
    if (accepted) {
        appendBounded(commands_, c);
    } else {
        ignore();
    }
}

void PMController::handleFirmwarePacket(const Bytes& c) {
    if (!bootLoader_.isUpdateMode()) {
        ignore();
        return;
    }
    // Logged before the boot loader judges it, so refused packets appear in both logs too.
    appendBounded(firmwarePackets_, c);
    appendBounded(commands_, c);
    bootLoader_.packet(c);
}

// The boot loader's answers arrive here through the callback set in the constructor. The event
// goes out before any restart is scheduled, so the phone hears that the update finished before the
// sled leaves it.
void PMController::firmwareEvent(std::uint8_t event) {
    send(kFirmwareEvent, {event, 0x00});
    if (event != BootLoader::kFinished || !restartAfterUpdate_) return;
    // The sled starts its new firmware: it leaves the phone and comes back with the revision
    // that the image declares.
    restart_ = host::MainQueue::main().after(*restartAfterUpdate_, [this] {
        // The revision is put in the configuration before the sled is plugged in again, so that it
        // comes back with the new one. An image that declares none leaves the old revision in
        // place.
        VirtualSled& sled = endpoint().sled();
        if (std::optional<std::string> revision = bootLoader_.imageRevision()) {
            sled.config().firmwareRevision = *revision;
        }
        sled.unplug();
        sled.plug();
    });
}

// ---- HID setting record

void PMController::setHIDRecord(const Record& record) {
    record_ = record;
    unsigned sum = 0;
    for (std::size_t i = 0; i < kRecordChecksum; ++i) sum += record_[i];
    record_[kRecordChecksum] = static_cast<std::uint8_t>((0x100 - (sum & 0xFF)) & 0xFF);
}

std::uint16_t PMController::hidTimeout() const {
    // Stored low byte first, unlike the battery values: 2C 01 reads as 300 seconds.
    return static_cast<std::uint16_t>(record_[kTimeoutLow] | (record_[kTimeoutHigh] << 8));
}

void PMController::answerHIDRecord() {
    send(kHIDRecordReport, Bytes(record_.begin(), record_.end()));
}

void PMController::writeHIDRecord(const Bytes& command) {
    const std::uint8_t* incoming = command.data() + 2;
    // A record is taken only whole, with a checksum that fits and with this controller's own
    // signature (the phone sends back what it read).
    const bool ok = !refuseHIDSetting_ && sumsToZero(incoming, kRecordSize) &&
                    std::equal(incoming, incoming + kSignatureSize, record_.begin());
    // The scripted refusal lasts for one write and is used up even if the record was bad anyway.
    refuseHIDSetting_ = false;
    if (ok) std::copy(incoming, incoming + kRecordSize, record_.begin());
    send(kHIDChangeReport, {static_cast<std::uint8_t>(ok ? 1 : 0)});
}

// ---- Battery and charger

std::uint16_t PMController::voltageSteps() const {
    // The wire unit is 1/155 volt: 4.20 V gives 651 steps, sent as 02 8B. The negated comparison
    // below also turns a voltage that is not a number into 0.
    const double steps = std::round(voltage_ * 155.0);
    if (!(steps > 0.0)) return 0;
    if (steps >= 65535.0) return 65535;
    return static_cast<std::uint16_t>(steps);
}

void PMController::setBatteryVoltage(double volts) {
    voltage_ = volts;
}
void PMController::setBatteryPercentage(int percent) {
    percentage_ = percent;
    // The rest of the smart battery's reading follows its charge, as a real cell's does; a later
    // setBatteryVoltage or setBatteryCapacity still sets them apart from it.
    const double share = std::clamp(percent, 0, 100) / 100.0;
    // At 80 percent of a total of 2000 this gives 1600. The share is limited to 0 to 1, so the
    // result fits 16 bits, while percentage_ keeps the value as given.
    remaining_ = static_cast<std::uint16_t>(std::lround(total_ * share));
    voltage_ = BatteryDischarge::voltageAt(percent);
}

void PMController::setBatteryCapacity(std::uint16_t remaining, std::uint16_t total) {
    remaining_ = remaining;
    total_ = total;
}

void PMController::setBatteryTemperature(double celsius) {
    // Kept in tenths of a degree, so 25.0 becomes 250. The field has no sign: temperatures below
    // zero are held at 0.
    const double tenths = std::round(celsius * 10.0);
    temperatureTenths_ = tenths <= 0.0       ? 0
                         : tenths >= 65535.0 ? 65535
                                             : static_cast<std::uint16_t>(tenths);
}

void PMController::plugCharger(bool plugged) {
    chargerPlugged_ = plugged;
    // Plugging in keeps a completed charge complete instead of starting it over; unplugging ends
    // either state.
    setCharge(plugged ? (charge_ == Charge::Complete ? Charge::Complete : Charge::Charging)
                      : Charge::NotCharging);
}

void PMController::setCharge(Charge charge) {
    const bool changed = charge != charge_;
    charge_ = charge;
    // Reports changes only. BatteryDischarge sets Complete at every step while full on the
    // charger, and the phone still gets a single report. A change outside a session is stored, and
    // the phone can query it later.
    if (changed) sendChargeStatus();
}

bool PMController::sendChargeStatus() {
    switch (charge_) {
        case Charge::NotCharging:
            return send(kChargeStatusReport, {0x02, 0x02});
        case Charge::Complete:
            return send(kChargeStatusReport, {0x02, 0x00});
        case Charge::Charging:
            return send(kChargeStatusReport, {0x00, 0x00});
    }
    return false;
}

void PMController::setNotificationPeriod(double seconds) {
    notificationPeriod_ = seconds;
    restartTimers();
}

void PMController::setPhoneQueryPeriod(double seconds) {
    phoneQueryPeriod_ = seconds;
    restartTimers();
}

bool PMController::sendBatteryDetail() {
    // The values are limited before the conversion, because converting an out-of-range double to
    // an integer is undefined. Five 16-bit values follow the valid flag, high byte first; 3.892 V
    // goes out as 3892, or 0F 34.
    const unsigned percent = static_cast<unsigned>(std::clamp(percentage_, 0, 65535));
    const double mv = std::round(voltage_ * 1000.0);
    const unsigned millivolts = mv <= 0.0 ? 0u : mv >= 65535.0 ? 65535u : static_cast<unsigned>(mv);
    return send(kDetailReport, {static_cast<std::uint8_t>(detailValid_ ? 1 : 0), high(percent),
                                low(percent), high(remaining_), low(remaining_), high(total_),
                                low(total_), high(temperatureTenths_), low(temperatureTenths_),
                                high(millivolts), low(millivolts)});
}

// Works out the state from the settings at each call, so nothing has to be updated when a level
// changes. The sled must be above its minimum: with a minimum of 30, 30 percent does not charge.
bool PMController::isChargingPhone() const {
    if (phoneCharging_[0] != 0x01) return false;
    if (percentage_ <= phoneCharging_[3]) return false;
    // Charges until the phone reports the stop level.
    return !phoneLevel_ || *phoneLevel_ * 100 / 255 < phoneCharging_[2];
}

void PMController::sendChargingInfo() {
    send(kPhoneChargingReport, {static_cast<std::uint8_t>(chargerPlugged_ ? 1 : 0),
                                static_cast<std::uint8_t>(isChargingPhone() ? 1 : 0), 0x00});
}

// ---- Reports

bool PMController::pressScanKey() {
    // False when the key is disabled, in which case nothing is sent, or when the report could not
    // go out.
    return triggerKeyEnabled_ && send(kScanKeyReport, {0x01});
}

bool PMController::releaseScanKey() {
    return triggerKeyEnabled_ && send(kScanKeyReport, {0x00});
}

bool PMController::askPhoneBatteryLevel() {
    // Uses the same code as the phone's level report, which comes back through handleFramed() and
    // updates phoneLevel_. Until then the previous level stays in force.
    return send(kPhoneLevel, {0x00, 0x00});
}

}  // namespace trevano::sim
