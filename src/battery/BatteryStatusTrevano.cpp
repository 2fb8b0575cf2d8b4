#include "battery/BatteryStatusTrevano.h"

#include <cmath>

#include "battery/DischargeCurve.h"
#include "trevano/backend/TrevanoProtocol.h"
#include "trevano/host/Application.h"

namespace trevano {

namespace {

// Bars from the averaged voltage; thresholds in single precision, like the voltage.
constexpr float kFourBars = 3.8f;
constexpr float kThreeBars = 3.7f;
constexpr float kTwoBars = 3.3f;
constexpr float kOneBar = 3.0f;
// Low-battery bands.
constexpr float kWarningBelow = 3.0f;
constexpr float kShutdownAtOrBelow = 2.8f;
constexpr float kShutoffAbove = 2.5f;
// The reading that forceBatteryLowShutDown feeds, and how many times.
constexpr float kForcedReading = 1.0f;
constexpr int kForcedReadings = 4;

void pollSled(TrevanoProtocol& backend) {
    backend.requestChargeStatus_();
    backend.requestBatteryVoltage_();
}

}  // namespace

std::shared_ptr<BatteryStatusTrevano> BatteryStatusTrevano::create(TrevanoProtocol& backend) {
    auto monitor = std::make_shared<BatteryStatusTrevano>(Token{}, backend);
    backend.addTrevanoDelegate_(monitor);
    std::weak_ptr<BatteryStatusTrevano> weak = monitor;
    host::MainQueue::main().post([weak] {
        if (auto self = weak.lock()) self->registerForPowerStateChanges();
    });
    return monitor;
}

BatteryStatusTrevano::BatteryStatusTrevano(Token, TrevanoProtocol& backend) : backend_(&backend) {
    samples.reserve(sampleSize + 1);
}

BatteryStatusTrevano::~BatteryStatusTrevano() = default;

void BatteryStatusTrevano::registerForPowerStateChanges() {
    // A monitor cleared before this step ran stays silent.
    if (cleared_) return;
    host::Device::setBatteryMonitoringEnabled(true);
    std::weak_ptr<BatteryStatusTrevano> weak = weak_from_this();
    // Replaces an earlier registration; the token ends it with the monitor at the latest.
    powerStateObservation_ = host::NotificationCenter::defaultCenter().observe(
        host::DeviceBatteryStateDidChangeNotification,
        [weak](const host::Notification& notification) {
            if (auto self = weak.lock()) self->iosPowerStateChange(notification);
        });
}

void BatteryStatusTrevano::iosPowerStateChange(const host::Notification& notification) {
    (void)notification;
    // Plugging or unplugging the phone's charger may change what the sled does with its own.
    std::weak_ptr<BatteryStatusTrevano> weak = weak_from_this();
    host::MainQueue::main().postAfter(powerStateDelay, [weak] {
        if (auto self = weak.lock()) self->backend_->requestChargeStatus_();
    });
}

void BatteryStatusTrevano::Initialize(std::shared_ptr<DelegateList> delegateList,
                                      BatteryStatusManagerProtocol* delegate) {
    delegateList_ = std::move(delegateList);
    delegate_ = delegate;
}

// Polling.

void BatteryStatusTrevano::startActiveBatteryMonitoring() {
    if (!checkPending) {
        isMonitoring = true;
        checkPending = true;
    }
    // Every start gets its one-second poll for a limited time: a start made while the regular
    // poll already runs ends its one-second poll 5 seconds later too, instead of polling every
    // second until the next stop.
    std::weak_ptr<BatteryStatusTrevano> weak = weak_from_this();
    // The tasks lock the monitor, so that it stays whole while they run.
    if (!powerReadyEnd_.isActive()) {
        powerReadyEnd_ = host::MainQueue::main().after(powerReadyDuration, [weak] {
            if (auto self = weak.lock()) self->powerReadyEnd();
        });
    }
    m_powerReadyTimer = host::MainQueue::main().every(powerReadyPeriod, [weak] {
        if (auto self = weak.lock()) self->PowerReadytimerout();
    });
    PowerReadytimerout();
}

void BatteryStatusTrevano::PowerReadytimerout() {
    pollSled(*backend_);
}

void BatteryStatusTrevano::powerReadyEnd() {
    powerReadyEnd_.reset();
    m_powerReadyTimer.reset();
    monitor();
}

void BatteryStatusTrevano::monitor() {
    // One chain only: a chain that is already waiting for its tick carries on.
    if (!isMonitoring || nextTick_.isActive()) return;
    std::weak_ptr<BatteryStatusTrevano> weak = weak_from_this();
    nextTick_ = host::MainQueue::main().after(monitoringInterval, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->nextTick_.reset();
        pollSled(*self->backend_);
        self->monitor();
    });
}

void BatteryStatusTrevano::stopActiveBatteryMonitoring() {
    m_powerReadyTimer.reset();
    powerReadyEnd_.reset();
    nextTick_.reset();
    checkPending = false;
    isMonitoring = false;
}

// Readings.

BatteryStatus BatteryStatusTrevano::getBatteryStatus() {
    if (currentChargeStatus == ChargeStatusCharging) return BatteryStatusPowerSourceConnected;
    const float v = currentBatteryVoltage;
    if (v >= kFourBars) return BatteryStatus4Of4Bars;
    if (v >= kThreeBars) return BatteryStatus3Of4Bars;
    if (v >= kTwoBars) return BatteryStatus2Of4Bars;
    if (v >= kOneBar) return BatteryStatus1Of4Bars;
    return BatteryStatus0Of4Bars;
}

void BatteryStatusTrevano::reportBatteryStatusIfChanged() {
    const BatteryStatus status = getBatteryStatus();
    if (status == currentBatteryStatus) return;
    currentBatteryStatus = status;
    notify<&TrevanoEventsProtocol::pmBatteryStatusChange>(status);
}

void BatteryStatusTrevano::pmBatteryVoltage(float voltage) {
    samples.push_back(voltage);
    if (samples.size() > sampleSize) samples.erase(samples.begin());
    double sum = 0.0;
    for (float sample : samples) sum += sample;
    const float average = static_cast<float>(sum / static_cast<double>(samples.size()));
    // A not-a-number average counts as a change.
    if (!(average == currentBatteryVoltage)) {
        currentBatteryVoltage = average;
        reportBatteryStatusIfChanged();
        reportBatteryState();
    }
    checkBatterylow();
}

void BatteryStatusTrevano::pmChargeStatus(ChargeStatus status) {
    if (status == currentChargeStatus) return;
    currentChargeStatus = status;
    notify<&TrevanoEventsProtocol::pmChargeStatusChange>(status);
    // Before the first voltage reading the bars are unknown, not empty: they are reported with
    // that reading. Charging needs no reading to show the power source.
    if (!samples.empty() || status == ChargeStatusCharging) reportBatteryStatusIfChanged();
    reportBatteryState();
}

BatteryState BatteryStatusTrevano::batteryState() const {
    BatteryState state;
    state.percentFromVoltage = true;
    state.chargeStatus = currentChargeStatus;
    if (!cleared_ && !samples.empty() && !std::isnan(currentBatteryVoltage)) {
        state.voltage = currentBatteryVoltage;
        state.percent = batteryPercentForVoltage(currentBatteryVoltage);
    }
    return state;
}

void BatteryStatusTrevano::checkBatterylow() {
    const float v = currentBatteryVoltage;
    lowBatteryShutdownMode = false;
    if (v > kShutdownAtOrBelow && v < kWarningBelow) {
        notify<&TrevanoEventsProtocol::pmLowBatteryWarning>();
        return;
    }
    if (v <= kShutdownAtOrBelow) {
        lowBatteryShutdownMode = true;
        notify<&TrevanoEventsProtocol::pmLowBatteryShutdown>();
        if (v < kShutdownAtOrBelow && v > kShutoffAbove && delegate_) {
            delegate_->lowBatteryShutoff();
        }
    }
}

void BatteryStatusTrevano::forceBatteryLowShutDown() {
    for (int i = 0; i < kForcedReadings; ++i) pmBatteryVoltage(kForcedReading);
}

void BatteryStatusTrevano::clearBatteryInfo() {
    cleared_ = true;
    currentBatteryStatus = BatteryStatusUndefined;
    currentChargeStatus = ChargeStatusUndefined;
    // The sled is gone: an application that shows the battery hears that nothing is known now.
    reportBatteryState();
    backend_->removeTrevanoDelegate_(shared_from_this());
    powerStateObservation_.reset();
}

}  // namespace trevano
