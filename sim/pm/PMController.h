#pragma once

// The virtual sled's power-management controller: battery, charger, keyboard emulation (HID),
// trigger and scan key, LEDs, the manufacturing block and, on the second model, the smart
// battery. Set it on the PM endpoint:
//
//     auto& pm = sled.pm().emplaceComponent<sim::PMController>();
//     pm.setBatteryVoltage(3.9);
//     pm.plugCharger(true);   // the phone hears the charge status change
//
// What the phone writes is read as a stream. Framed commands (count, code, data, check byte)
// are taken by their count byte and ignored when their check byte is wrong; the older fixed
// commands (HID, battery query, trigger key, HID record) are recognised by their code and
// length. A command left incomplete for kStaleInput seconds is discarded, so one bad count byte
// cannot swallow the commands after it. Every answer and report is one framed packet, sent as
// its own read.
//
// Which model it is follows the sled's configuration: the second model answers the
// smart-battery commands and reports its detail record on its own every notification period;
// the first answers only the battery type among those.
//
// Written from the packet descriptions, not from the library: it is the check of the library.
//
// Threading: main thread only, like the rest of the virtual sled.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/Endpoint.h"
#include "sim/pm/BootLoader.h"
#include "trevano/host/MainQueue.h"

namespace trevano::sim {

class PMController : public Component {
public:
    static constexpr double kStaleInput = 0.1;
    static constexpr std::size_t kRecordSize = 16;
    static constexpr std::size_t kMfgBlockSize = 68;
    using Record = std::array<std::uint8_t, kRecordSize>;
    using MfgBlock = std::array<std::uint8_t, kMfgBlockSize>;

    enum class Charge { NotCharging, Charging, Complete };

    PMController();
    ~PMController() override;
    PMController(const PMController&) = delete;
    PMController& operator=(const PMController&) = delete;

    void onSessionOpened() override;
    void onSessionClosed() override;
    void onBytes(const std::uint8_t* data, std::size_t size) override;

    // ---- Battery and charger (scriptable)

    // The battery voltage the controller measures (volts); answers are in 1/155 V steps.
    void setBatteryVoltage(double volts);
    double batteryVoltage() const { return voltage_; }
    // The smart battery's state of charge (percent, 0 to 100; larger values are sent as given).
    // The remaining capacity and the voltage follow it (BatteryDischarge::voltageAt).
    void setBatteryPercentage(int percent);
    int batteryPercentage() const { return percentage_; }
    // Remaining and full capacity (mAh) and temperature (degrees Celsius) of the smart battery.
    void setBatteryCapacity(std::uint16_t remaining, std::uint16_t total);
    void setBatteryTemperature(double celsius);
    // Whether the smart battery says its readings are valid.
    void setBatteryDetailValid(bool valid) { detailValid_ = valid; }
    // Plugs or unplugs the external charger: the sled charges (or reports complete when the
    // charge is set to complete) while plugged. A change of charge status is reported to the
    // phone at once.
    void plugCharger(bool plugged);
    bool isChargerPlugged() const { return chargerPlugged_; }
    void setCharge(Charge charge);
    Charge charge() const { return charge_; }
    // The battery type byte (default: 1 on the second model, 0 on the first).
    void setBatteryType(std::uint8_t type) { batteryType_ = type; }
    void setBatteryAuthenticated(bool authenticated) { authenticated_ = authenticated; }

    // How often the second model reports its detail record on its own (seconds; 0: never).
    // The phone sets it in whole seconds with the notification-time command.
    void setNotificationPeriod(double seconds);
    double notificationPeriod() const { return notificationPeriod_; }
    // How often the controller asks for the phone's battery level while the phone allows it.
    void setPhoneQueryPeriod(double seconds);

    // ---- Unsolicited reports; each gives false when the phone has no session open

    // A press, or a release, of the scan key. Nothing is sent while the trigger key is off.
    bool pressScanKey();
    bool releaseScanKey();
    // Asks for the phone's battery level now.
    bool askPhoneBatteryLevel();
    // Sends the smart battery's detail record now.
    bool sendBatteryDetail();
    bool sendChargeStatus();

    // ---- Behaviour (scriptable)

    void setTriggerKeyToggleSupported(bool supported) { triggerKeySupported_ = supported; }
    // The next trigger-key command fails.
    void failNextTriggerKeyChange() { failTriggerKey_ = true; }
    // The next HID record written is refused.
    void refuseNextHIDSetting() { refuseHIDSetting_ = true; }
    // The firmware boot loader (update mode); script its faults there.
    BootLoader& bootLoader() { return bootLoader_; }
    const BootLoader& bootLoader() const { return bootLoader_; }
    // After a completed update the sled restarts after `seconds` (none: it does not): it is
    // unplugged and plugged again, reporting the revision that the new image declares, if any.
    void setRestartAfterUpdate(std::optional<double> seconds) { restartAfterUpdate_ = seconds; }
    void setMfgBlock(const MfgBlock& block) { mfgBlock_ = block; }
    const MfgBlock& mfgBlock() const { return mfgBlock_; }
    // Replaces the HID setting record (its checksum is set to fit).
    void setHIDRecord(const Record& record);

    // ---- What the phone set

    const Record& hidRecord() const { return record_; }
    std::uint16_t hidTimeout() const;
    bool isHIDActive() const { return hidActive_; }
    bool isHIDLocked() const { return hidLocked_; }
    bool isTriggerKeyEnabled() const { return triggerKeyEnabled_; }
    bool isMSRKeyboardMode() const { return msrKeyboard_; }
    bool isAlternateLedScheme() const { return alternateLed_; }
    bool isHighESDSecurity() const { return esdHigh_; }
    bool isUpdateMode() const { return bootLoader_.isUpdateMode(); }
    bool mayAskPhoneBatteryLevel() const { return phoneQueryEnabled_; }
    // The charge thresholds as sent (level bytes), none until set.
    std::optional<std::pair<std::uint8_t, std::uint8_t>> chargeThresholds() const {
        return thresholds_;
    }
    // The phone's battery level byte of its last report, none until it reported.
    std::optional<std::uint8_t> phoneBatteryLevel() const { return phoneLevel_; }
    unsigned phoneBatteryReports() const { return phoneReports_; }
    // The phone-charging settings of the last setBatteryCharging command: enable, start, stop,
    // sled minimum.
    const std::array<std::uint8_t, 4>& phoneCharging() const { return phoneCharging_; }
    bool isChargingPhone() const;

    // The commands accepted, in order (the last kRecordLimit at least, see sim/Records.h), and
    // how many were ignored (bad check byte, unknown code, malformed fixed command, stale
    // fragment).
    const std::vector<Bytes>& commands() const { return commands_; }
    unsigned ignoredCommands() const { return ignored_; }
    // Firmware data packets received in update mode (bounded like commands()).
    const std::vector<Bytes>& firmwarePackets() const { return firmwarePackets_; }

    // ---- Wire helpers

    // count, code, data, check byte.
    static Bytes frame(std::uint8_t code, const Bytes& data);
    static bool sumsToZero(const std::uint8_t* bytes, std::size_t size);

private:
    bool isSecondModel() const;
    // Length of the command at the start of the inbox; 0 when more bytes are needed to tell.
    std::size_t commandLength(const Bytes& inbox) const;
    void handle(const Bytes& command);
    void handleFramed(const Bytes& command);
    void handleFixed(const Bytes& command);
    void handleFirmwarePacket(const Bytes& command);
    void firmwareEvent(std::uint8_t event);
    void ignore() { ++ignored_; }
    bool send(std::uint8_t code, const Bytes& data);
    void answerHIDRecord();
    void writeHIDRecord(const Bytes& command);
    void sendChargingInfo();
    void restartTimers();
    void stopTimers();
    void armStaleFlush();
    std::uint16_t voltageSteps() const;

    // Battery and charger.
    double voltage_ = 3.9;
    int percentage_ = 80;
    std::uint16_t remaining_ = 2400;
    std::uint16_t total_ = 3000;
    std::uint16_t temperatureTenths_ = 250;
    bool detailValid_ = true;
    bool chargerPlugged_ = false;
    Charge charge_ = Charge::NotCharging;
    std::optional<std::uint8_t> batteryType_;
    bool authenticated_ = true;
    double notificationPeriod_ = 10.0;
    double phoneQueryPeriod_ = 30.0;

    // Settings.
    Record record_{};
    MfgBlock mfgBlock_{};
    bool hidActive_ = false;
    bool hidLocked_ = false;
    bool triggerKeyEnabled_ = true;
    bool triggerKeySupported_ = true;
    bool failTriggerKey_ = false;
    bool refuseHIDSetting_ = false;
    bool msrKeyboard_ = false;
    bool alternateLed_ = false;
    bool esdHigh_ = false;
    BootLoader bootLoader_;
    std::optional<double> restartAfterUpdate_;
    host::Timer restart_;
    bool phoneQueryEnabled_ = false;
    std::optional<std::pair<std::uint8_t, std::uint8_t>> thresholds_;
    std::optional<std::uint8_t> phoneLevel_;
    unsigned phoneReports_ = 0;
    std::array<std::uint8_t, 4> phoneCharging_{};

    std::vector<Bytes> commands_;
    std::vector<Bytes> firmwarePackets_;
    unsigned ignored_ = 0;

    bool sessionOpen_ = false;
    host::Timer notificationTimer_;
    host::Timer phoneQueryTimer_;
    host::Timer staleFlush_;
};

}  // namespace trevano::sim
