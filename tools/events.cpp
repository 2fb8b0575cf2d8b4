// The one delegate of a run: every event the SDK delivers, shown once, by name, with card data
// masked.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>

#include "demo.h"
#include "setting_events.h"
#include "trevano/CardFields.h"
#include "trevano/Types.h"

namespace trevano::tool {

namespace {

// Bytes as text, with control bytes shown as <xx>.
std::string printable(const std::string& bytes) {
    // A carriage return between A and B comes out as A<0D>B, so bytes from a device cannot break
    // the line or steer the terminal.
    std::string text;
    for (char c : bytes) {
        // Plain char may be signed; without the cast a byte such as 0xE9 would be negative, and
        // %02X would print it as FFFFFFE9.
        const auto b = static_cast<std::uint8_t>(c);
        // 0x7F is the DEL control byte, so it is left out of the plain range and shown as <7F>.
        if (b >= 0x20 && b < 0x7F) {
            text += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<%02X>", b);
            text += hex;
        }
    }
    return text;
}

// The bytes are copied into a string so that both forms share one rule for control bytes.
std::string printable(const Bytes& bytes) {
    return printable(std::string(bytes.begin(), bytes.end()));
}

// Appended piece by piece: g++ 12 at -O3 sees an overlapping copy in "\"" + ... that cannot happen.
std::string quoted(const std::string& text) {
    std::string result(1, '"');
    result += printable(text);
    result += '"';
    return result;
}

// The precision is passed through the star in the format: 3.949 with 2 decimals gives 3.95.
std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// A field of the manufacturing block as text, trailing blanks and zeros dropped.
template <std::size_t N>
std::string field(const std::uint8_t (&bytes)[N]) {
    // The array length N comes from the argument's type, so the field needs no terminating zero.
    // Bytes that do not print become dots, and dots and blanks are then cut from the end: A, 1, 0,
    // 0 gives "A1", while a zero inside stays visible, as in "A.B". A real dot at the end is cut
    // as well.
    std::string text;
    for (std::uint8_t b : bytes) text += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
    return text;
}

// A reader answer is 'R', the command, ':', the value, a check byte: the value alone. The
// emulated reader answers with the value itself.
std::string answerValue(const std::string& answer) {
    // The size test comes first, so the two index reads stay inside the string. Text that lacks
    // the frame is returned unchanged.
    if (answer.size() < 4 || answer[0] != 'R' || answer[2] != ':') return answer;
    // Three bytes go in front and one behind: for R, a command byte, ':', ABC and a check byte the
    // size is 7, so 3 characters from index 3 give ABC. An answer of exactly 4 bytes gives an
    // empty value.
    return answer.substr(3, answer.size() - 4);
}

// A suffix for the text line only; the JSON form carries the same fact as a "valid" flag.
std::string validity(bool valid) {
    return valid ? "" : " (check byte wrong)";
}

// Turns delegate calls into output: an override builds the JSON fields and a readable line and
// hands both to out_, often through the small helpers at the end. Those that a demo waits on or
// counts also update context_.heard, which is how startMSR, swipeCards and demoPM learn that
// something arrived. The printer keeps references, so the context and its output must outlive it.
class EventPrinter : public TrevanoDelegate<EventPrinter> {
public:
    // The output is taken from the context once, here: context.out must be set by now, and
    // pointing it elsewhere later has no effect on this printer.
    explicit EventPrinter(DemoContext& context) : context_(context), out_(*context.out) {}

    // ---- Connection and readiness

    void trevanoConnected() override {
        context_.heard.connected = true;
        out_.event("connected", "event: sled connected");
    }
    void trevanoDisconnected() override {
        // Only this flag goes back to false in this class. The ready flags stay set after a
        // disconnect, so a later wait needs a second test, as startMSR has with isMSRRunning().
        context_.heard.connected = false;
        out_.event("disconnected", "event: sled disconnected");
    }
    void decoderReady() override {
        context_.heard.decoderReady = true;
        out_.event("decoder_ready", "event: decoder ready");
    }
    void msrReady() override {
        // This releases the wait in startMSR.
        context_.heard.msrReady = true;
        out_.event("msr_ready", "event: MSR ready");
    }
    void pmReady() override { out_.event("pm_ready", "event: PM ready"); }
    // Which channels the reopen after a replug gave back (the program asks for it at every
    // replug); JSON lists them as space-separated words, "PROTOCOL=REASON" for those not back.
    void sledReconnected(const ReconnectResult& result) override {
        // Words are joined with a space in front of all but the first, so the list has no stray
        // blank at either end.
        std::string back;
        for (const std::string& protocol : result.back)
            back += (back.empty() ? "" : " ") + protocol;
        std::string notBack;
        for (const ChannelNotBack& channel : result.notBack) {
            notBack +=
                (notBack.empty() ? "" : " ") + channel.protocol + "=" + toString(channel.reason);
        }
        // With nothing back, the line says "none" while the JSON text stays empty, and the "not
        // back" part of the line is left out when that list is empty.
        out_.event("sled_reconnected", JsonObject().text("back", back).text("not_back", notBack),
                   "event: sled reconnected, back: " + (back.empty() ? "none" : back) +
                       (notBack.empty() ? "" : "; not back: " + notBack));
    }

    // ---- Decoder

    // Printed from the barcode record, which comes after decoderDataReceived with the same text
    // and adds the symbology the engine reported.
    void decoderBarcodeReceived(const Barcode& barcode) override {
        ++context_.heard.barcodes;
        const std::string symbology = toString(barcode.symbology);
        // The JSON field gets the text as it was received; only the readable line has its control
        // bytes rewritten by quoted().
        out_.event("barcode", JsonObject().text("text", barcode.text).text("symbology", symbology),
                   "event: barcode " + quoted(barcode.text) + " (" + symbology + ")");
    }
    void decoderRevisionReceived(const std::string& revision) override {
        text("decoder_revision", "revision", "decoder revision", revision);
    }
    void decoderSoftwareRevision(const std::string& revision) override {
        text("decoder_software_revision", "revision", "decoder software revision", revision);
    }
    void decoderDriverRevision(const std::string& revision) override {
        text("decoder_driver_revision", "revision", "decoder driver revision", revision);
    }
    void decoderSerialNumber(const std::string& serial) override {
        text("decoder_serial_number", "serial", "decoder serial number", serial);
    }
    void EngineSerialNumber(const std::string& serial) override {
        text("engine_serial_number", "serial", "engine serial number", serial);
    }
    // One override per setting of the library's list, so that none goes unprinted; the names
    // come from setting_events.cpp.
#define TREVANO_PRINT_SETTING(P, id, mnemonic, kind, kindValue, set, form, type, param, status, \
                              callback, answerType, answerParam, answerName, ...)               \
    void callback(answerParam value) override {                                                 \
        static const SettingEvent names = settingEvent(#id, #answerName);                       \
        setting(names, value);                                                                  \
    }
    // The list expands to one override per setting. Each keeps its names in a static local, so
    // they are looked up at the first answer and reused afterwards, and setting() then picks the
    // output form from the answer's type. A setting added to the list gets its override without a
    // change here, as long as setting() knows its type.
    TREVANO_DECODER_SETTINGS(TREVANO_PRINT_SETTING, )
#undef TREVANO_PRINT_SETTING
    void decoderPassThroughReturnData(const Bytes& data) override {
        // The JSON keeps the bytes as they came, while the line shows them through printable().
        const std::string answer(data.begin(), data.end());
        out_.event("decoder_pass_through", JsonObject().text("answer", answer),
                   "event: decoder pass-through answer " + printable(data));
    }
    void triggerKey(TriggerKeyStatus status) override {
        named("trigger_key", "status", "trigger key", toString(status));
    }

    // ---- MSR: card data is never shown, only the masked number.

    void msrStringDataReceived(const std::string& data, bool valid) override {
        // Counted before the data is looked at, so encrypted swipes and those with a wrong check
        // byte also count for swipeCards.
        ++context_.heard.swipes;
        // The summary holds the masked number, and the text line below is built from it and never
        // from data.
        const SwipeSummary s = summarizeSwipe(data);
        JsonObject fields;
        if (s.encrypted) {
            // For an encrypted block the size is the only thing reported about its contents.
            fields.integer("encrypted_bytes", static_cast<long long>(s.bytes));
        } else {
            fields.text("card", s.card).integer("tracks", s.tracks);
            // The fields msrCardFieldsReceived gives (the SDK's parse, number masked), so that a
            // script reading the events needs no parser of its own. A masked capture's swipe
            // (replay) holds none of them.
            const bool masked = data.find('*') != std::string::npos;
            // A star anywhere in the swipe marks it as masked already, and then an empty result
            // stands in for the parse. The AccountNumberMasked argument asks the parser for a
            // masked number in the other case.
            const CardFieldsResult parsed =
                masked ? CardFieldsResult{} : parseCardSwipe(data, AccountNumberMasked);
            if (parsed.ok()) {
                // The fields are dereferenced only after ok() has been tested.
                const CardFields& f = *parsed.fields;
                // Track 2 has no room for a name, so without track 1 the name keys are left out
                // instead of being sent empty.
                if (f.fromTrack1) {
                    fields.text("surname", f.surname).text("first_name", f.firstName);
                    if (!f.title.empty()) fields.text("title", f.title);
                }
                fields.integer("expiry_year", f.expiryYear)
                    .integer("expiry_month", f.expiryMonth)
                    .text("service_code", f.serviceCode);
            } else if (parsed.error) {
                // The parser's message goes into the JSON only; the text line still shows the card
                // summary as usual.
                fields.text("fields_error", parsed.error->message);
            }
        }
        // Added for both kinds of swipe, so a script can rely on this key.
        fields.flag("valid", valid);
        out_.event("swipe", fields, "event: swipe, " + s.text() + validity(valid));
    }
    void msrFirewareVersion(const std::string& version, bool valid) override {
        // Goes through msrText, which strips the reader's framing, unlike the decoder answers,
        // which use text().
        msrText("msr_firmware_version", "version", "MSR firmware version", version, valid);
    }
    void msrSerialNumber(const std::string& serial, bool valid) override {
        msrText("msr_serial_number", "serial", "MSR serial number", serial, valid);
    }
    void msrCurrentTrackSelection(TrackSelection selection, bool valid) override {
        out_.event("msr_track_selection",
                   JsonObject().text("selection", toString(selection)).flag("valid", valid),
                   "event: MSR track selection " + toString(selection) + validity(valid));
    }
    void msrCurrentSecurityLevel(SecurityLevel level, bool valid) override {
        out_.event("msr_security_level",
                   JsonObject().text("level", toString(level)).flag("valid", valid),
                   "event: MSR security level " + toString(level) + validity(valid));
    }
    void msrPassThroughReturnData(const Bytes& data) override {
        // It may carry card data: its size only.
        out_.event("msr_pass_through",
                   JsonObject().integer("bytes", static_cast<long long>(data.size())),
                   "event: MSR pass-through answer of " + std::to_string(data.size()) + " bytes");
    }
    void responseMSRHIDMode(bool on) override {
        flag("msr_keyboard_mode", "MSR keyboard mode", on);
    }

    // ---- Power management and battery

    void pmBatteryVoltage(float volts) override {
        // pmReadings is the count demoPM compares before and after to tell whether the controller
        // answered at all.
        ++context_.heard.pmReadings;
        out_.event("battery_voltage", JsonObject().number("volts", static_cast<double>(volts), 2),
                   "event: sled battery voltage " + fixed(static_cast<double>(volts), 2) + " V");
    }
    void pmChargeStatus(ChargeStatus status) override {
        ++context_.heard.pmReadings;
        named("charge_status", "status", "charge status", toString(status));
    }
    void pmChargeStatusChange(ChargeStatus status) override {
        // Counted apart from pmReadings, so a change the sled reports by itself does not pass for
        // an answer in demoPM.
        ++context_.heard.batteryReports;
        named("charge_status_change", "status", "charge status now", toString(status));
    }
    void pmBatteryStatusChange(BatteryStatus status) override {
        ++context_.heard.batteryReports;
        named("battery_status", "status", "battery status now", toString(status));
    }
    // Both models' battery in one form: the percentage (read off the voltage on the first model,
    // the battery's own on the second), the voltage and the charge state.
    void batteryStateChanged(const BatteryState& state) override {
        // Keeps the latest state whole, replacing the previous one, for code that reads the
        // context later.
        context_.heard.battery = state;
        JsonObject fields;
        std::string text = "event: battery ";
        // The percentage may be missing. The JSON then has no such key, which keeps "unknown"
        // distinct from 0, and the line says so in words.
        if (state.percent) {
            fields.integer("percent", *state.percent);
            text += std::to_string(*state.percent) + " %";
        } else {
            text += "percentage unknown";
        }
        // Treated the same way, except that the line simply leaves a missing voltage out.
        if (state.voltage) {
            fields.number("volts", static_cast<double>(*state.voltage), 2);
            text += ", " + fixed(static_cast<double>(*state.voltage), 2) + " V";
        }
        fields.text("charge_status", toString(state.chargeStatus))
            .flag("percent_from_voltage", state.percentFromVoltage);
        text += ", " + toString(state.chargeStatus);
        // Said only when a percentage was printed, since there is nothing to qualify otherwise. A
        // full line reads like "battery 80 %, 3.95 V", then the charge state, then this note.
        if (state.percent && state.percentFromVoltage) text += " (estimated from the voltage)";
        out_.event("battery_state", fields, text);
    }
    void pmLowBatteryWarning() override {
        ++context_.heard.batteryReports;
        out_.event("low_battery_warning", "event: low battery warning");
    }
    void pmLowBatteryShutdown() override {
        ++context_.heard.batteryReports;
        out_.event("low_battery_shutdown", "event: low battery shutdown");
    }
    void responseBatteryInformationFromNotification(const solvaniBatteryDetailInfo& i) override {
        // Counts as a reading because demoPM asks the second model for these periodic reports in
        // place of a voltage.
        ++context_.heard.pmReadings;
        battery("smart_battery", "smart battery", i);
    }
    void responseBatteryDetailInformation(const solvaniBatteryDetailInfo& i) override {
        // Printed like the periodic report but counted with the battery reports, so it does not
        // satisfy demoPM.
        ++context_.heard.batteryReports;
        battery("battery_detail", "battery detail", i);
    }
    void responseBatteryCharging(const solvaniBatteryChargingInfo& i) override {
        out_.event("battery_charging",
                   JsonObject()
                       .flag("external_power", i.isExternalPowerPlugin)
                       .flag("charging_phone", i.isChargingforSolvani),
                   std::string("event: battery charging: external power ") +
                       (i.isExternalPowerPlugin ? "on" : "off") + ", charging the phone " +
                       (i.isChargingforSolvani ? "yes" : "no"));
    }
    void responseBatteryType(long type) override {
        number("battery_type", "type", "battery type", type, "");
    }
    void responseBatteryAuthStatus(bool ok) override {
        flag("battery_authenticated", "battery authenticated", ok);
    }
    void responseLedScheme(const LedSchemeResponse& r) override {
        out_.event(
            "led_scheme",
            JsonObject().text("scheme", toString(r.scheme)).flag("configured", r.bConfigSuccess),
            "event: LED scheme " + toString(r.scheme) +
                (r.bConfigSuccess ? "" : " (not configured)"));
    }
    void stateHID(HIDState state) override {
        // Also one of the answers demoPM accepts as a sign of life.
        ++context_.heard.pmReadings;
        named("hid_state", "state", "HID state", toString(state));
    }
    void responseHIDTimeout(long seconds) override {
        // The unit appears only in the line, as in "600 s"; in the JSON the key itself names it.
        number("hid_timeout", "seconds", "HID scan timeout", seconds, " s");
    }
    void responseHIDChangedDetail(const std::string& detail) override {
        text("hid_setting", "detail", "HID setting", detail);
    }
    void scanKeyAction(ScanKeyState state) override {
        named("scan_key", "state", "scan key", toString(state));
    }
    void pmMfgBlockData(MfgBlockData& block) override {
        // The block arrives by non-const reference but is only read here.
        ++context_.heard.pmReadings;
        out_.event("manufacturing_block",
                   JsonObject()
                       .text("signature", field(block.mfgSignature))
                       .text("part_number", field(block.partNumber))
                       .text("configuration", field(block.configurationNumber))
                       .text("serial_number", field(block.serialNumber))
                       .text("assembled", field(block.finalAssemblyDate))
                       .text("odm_tracking", field(block.odmTrackingNumber)),
                   "event: manufacturing block");
        // The same six values laid out for a reader, in one call with line breaks inside. The
        // event line above names only the block, so this is where the values show in the text
        // form.
        out_.detail("    signature:      " + field(block.mfgSignature) +
                    "\n    part number:    " + field(block.partNumber) +
                    "\n    configuration:  " + field(block.configurationNumber) +
                    "\n    serial number:  " + field(block.serialNumber) +
                    "\n    assembled:      " + field(block.finalAssemblyDate) +
                    "\n    ODM tracking:   " + field(block.odmTrackingNumber));
    }

    // ---- Firmware (the upgrade run has its own delegate; this one only names the results)

    void upgradingFirmwareResult(UpgradeFirmwareResult result) override {
        named("upgrade_result", "result", "firmware upgrade", toString(result));
    }

    // ---- What the library reports of its own life cycle

    void protocolClosed(const std::string& protocol, ProtocolCloseReason reason) override {
        out_.event("protocol_closed",
                   JsonObject().text("protocol", protocol).text("reason", toString(reason)),
                   "event: protocol " + protocol + " closed: " + toString(reason));
    }
    void requestUnanswered(RequestType request, RequestUnansweredReason reason) override {
        out_.event("request_unanswered",
                   JsonObject().text("request", toString(request)).text("reason", toString(reason)),
                   "event: " + toString(request) + " unanswered: " + toString(reason));
    }
    void settingRefused(const std::string& protocol, const std::string& setting) override {
        out_.event("setting_refused",
                   JsonObject().text("protocol", protocol).text("setting", setting),
                   "event: the sled refused " + setting + " on " + protocol);
    }

private:
    // The event and key are the names a script sees, the label is for people. Values reach the
    // line through quoted(), since they come from a device and may hold control bytes.
    void text(const char* event, const char* key, const char* label, const std::string& value) {
        out_.event(event, JsonObject().text(key, value),
                   std::string("event: ") + label + " " + quoted(value));
    }
    void msrText(const char* event, const char* key, const char* label, const std::string& answer,
                 bool valid) {
        // Stripped once, so the JSON and the line show the same value without the frame or the
        // check byte.
        const std::string value = answerValue(answer);
        out_.event(event, JsonObject().text(key, value).flag("valid", valid),
                   std::string("event: ") + label + " " + quoted(value) + validity(valid));
    }
    // The value goes in without quotes or escaping because callers pass names made by toString,
    // never raw bytes from a device.
    void named(const char* event, const char* key, const char* label, const std::string& value) {
        out_.event(event, JsonObject().text(key, value),
                   std::string("event: ") + label + " " + value);
    }
    // The JSON key is always "on", so a caller gives no key of its own.
    void flag(const char* event, const char* label, bool on) {
        out_.event(event, JsonObject().flag("on", on),
                   std::string("event: ") + label + (on ? " on" : " off"));
    }
    // Takes long long so that the int and long answers both fit without loss. The unit is appended
    // as given, so it has to bring its own leading blank.
    void number(const char* event, const char* key, const char* label, long long value,
                const char* unit) {
        out_.event(event, JsonObject().integer(key, value),
                   std::string("event: ") + label + " " + std::to_string(value) + unit);
    }
    // A setting's answer, by its value's type.
    template <typename T>
    void setting(const SettingEvent& n, const T& value) {
        // The tests are made at compile time and the branches not taken are dropped, so toString
        // needs to exist only for the enum types and n.unit is read only for int.
        if constexpr (std::is_same_v<T, bool>) {
            flag(n.event.c_str(), n.label.c_str(), value);
        } else if constexpr (std::is_enum_v<T>) {
            named(n.event.c_str(), n.key.c_str(), n.label.c_str(), toString(value));
        } else if constexpr (std::is_same_v<T, int>) {
            number(n.event.c_str(), n.key.c_str(), n.label.c_str(), value, n.unit.c_str());
        } else if constexpr (std::is_same_v<T, Bytes>) {
            // Bytes become a string so that text() can show control bytes as <xx>.
            text(n.event.c_str(), n.key.c_str(), n.label.c_str(),
                 std::string(value.begin(), value.end()));
        } else {
            // The condition depends on T, so it fires only if this branch is really chosen. An
            // answer of a new type in the settings list then stops the build until a branch is
            // added for it.
            static_assert(sizeof(T) == 0, "a setting's answer of a type the program cannot show");
        }
    }
    void battery(const char* event, const char* label, const solvaniBatteryDetailInfo& i) {
        // Shared by the periodic report and the detail answer, which differ in event name and
        // label only. Voltage is given to three decimals here, to the millivolt, against two in
        // the other battery events.
        out_.event(event,
                   JsonObject()
                       .integer("percent", i.percentage)
                       .integer("remaining_mah", i.remainCapacity)
                       .integer("total_mah", i.totalCapacity)
                       .number("temperature_c", i.temperture, 1)
                       .number("volts", i.voltage, 3),
                   std::string("event: ") + label + " " + std::to_string(i.percentage) + " % (" +
                       std::to_string(i.remainCapacity) + " of " + std::to_string(i.totalCapacity) +
                       " mAh, " + fixed(i.temperture, 1) + " C, " + fixed(i.voltage, 3) + " V)");
    }

    // References, not copies: updates to heard made through this one are what the demos see in
    // their own context.
    DemoContext& context_;
    Output& out_;
};

}  // namespace

std::string SwipeSummary::text() const {
    // An encrypted summary has no card or track data filled in, so it must be told apart before
    // those are used.
    if (encrypted) return "encrypted block of " + std::to_string(bytes) + " bytes";
    return "card " + (card.empty() ? std::string("(no number)") : card) + ", " +
           std::to_string(tracks) + " track(s)";
}

// Reduces a raw swipe to what may be shown. For "%B4111111111111111^A/B^2912101?" the '^' is at
// index 18, so 16 characters from index 2 are the number, and one '?' gives one track.
SwipeSummary summarizeSwipe(const std::string& swipe) {
    SwipeSummary summary;
    // The test for 0x02 comes first and returns at once, so encrypted bytes are never searched for
    // card separators. The size includes that first byte.
    if (!swipe.empty() && swipe.front() == '\x02') {
        summary.encrypted = true;
        summary.bytes = swipe.size();
        return summary;
    }
    // The card number: after "%B" up to '^' (track 1), or after ';' up to '=' (track 2 or 3).
    std::string number;
    if (swipe.size() > 2 && swipe[0] == '%' && swipe[1] == 'B') {
        // If there is no '^', find returns npos and the length becomes huge; substr cuts it to
        // what is left, so the rest of the swipe is taken as the number and then masked.
        number = swipe.substr(2, swipe.find('^') - 2);
    } else if (!swipe.empty() && swipe[0] == ';') {
        // Reached when the swipe begins with ';', which means track 1 is not in front. With '=' at
        // index 17 the length is 16. A swipe that begins in neither way leaves the number empty.
        number = swipe.substr(1, swipe.find('=') - 1);
    }
    // The full number lives only in the local string; the summary receives the masked form.
    summary.card = maskAccountNumber(number);  // the SDK's own rule, as in its card fields
    // Counts over the whole swipe, so tracks after the first are included: two '?' mean two
    // tracks.
    summary.tracks = std::count(swipe.begin(), swipe.end(), '?');  // one end sentinel each
    return summary;
}

// Makes the printer without attaching it, for a caller that wants to decide where it goes.
std::shared_ptr<TrevanoDelegateObject> newEventPrinter(DemoContext& context) {
    return std::make_shared<EventPrinter>(context);
}

std::shared_ptr<TrevanoDelegateObject> makeEventPrinter(DemoContext& context) {
    std::shared_ptr<TrevanoDelegateObject> printer = newEventPrinter(context);
    // From here on the device's events reach the printer. It is attached before the caller starts
    // any hardware, so the early ready events are not missed in runEmulatorServer.
    context.device->addTrevanoDelegate(printer);
    // Returned so that the caller shares ownership and can keep the printer alive for as long as
    // it wants events.
    return printer;
}

}  // namespace trevano::tool
