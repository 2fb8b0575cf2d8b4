/*
 * Checks how the facade gets its backend and what it passes on to it. The selection tests set a
 * machine identifier, ask for the shared device and look at the class of the backend behind it.
 * The forwarding tests use a facade of their own over a recording backend: each calls the facade,
 * then reads the names and arguments that the backend noted. The remaining tests cover a facade
 * whose backend or battery adapter is absent or has no data yet. Since adapters are made by work
 * on the main queue, those tests must run the queue before they can see one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "RecordingBackend.h"
#include "TestEnvironment.h"
#include "battery/BatteryStatusAdapter.h"
#include "emulator/TrevanoEmulator.h"
#include "firmware/UpgradefirmwareManager.h"
#include "processors/DataProcessor.h"
#include "real/TrevanoReal.h"
#include "trevano/Trevano.h"

namespace trevano {
namespace {

using testing::HostTest;
using testing::RecordingBackend;

// Tests the predicate alone, without making a device; the three tests after it check that the
// backend really follows from the identifier.
TEST(BackendSelection, OnlyTheThreeSimulatorIdentifiersSelectTheEmulator) {
    // The false rows are near misses. "X86_64" and "I386" rule out a comparison that ignores case,
    // "x86_64 " with its trailing space rules out a prefix match or trimming, and "i686" rules out
    // a pattern such as i?86. The empty string rules out a substring search, which would find it
    // in any name.
    const std::pair<const char*, bool> cases[] = {
        {"x86_64", true},   {"i386", true},    {"i586", true},  {"phone12,1", false},
        {"", false},        {"X86_64", false}, {"I386", false}, {"x86_64 ", false},
        {"aarch64", false}, {"i686", false},
    };
    for (const auto& [machine, simulator] : cases) {
        // The identifier is added to the message because a failure inside the loop would otherwise
        // not tell which row it came from.
        EXPECT_EQ(Trevano::isSimulatorMachine(machine), simulator) << machine;
    }
}

TEST(BackendSelection, SimulatorHostGetsTheEmulatedBackend) {
    // The identifier has to be set before the shared device is asked for, because the backend
    // checked on the next line is chosen from it.
    testing::useTestHost("x86_64");
    // dynamic_cast gives null when the backend is of another class, so a non-null result proves
    // the type and not merely that some backend exists.
    EXPECT_NE(dynamic_cast<TrevanoEmulator*>(Trevano::sharedTrevanoDevice()->TrevanoM()), nullptr);
}

TEST(BackendSelection, PhoneGetsTheRealBackend) {
    testing::useTestHost("phone12,1");
    EXPECT_NE(dynamic_cast<TrevanoReal*>(Trevano::sharedTrevanoDevice()->TrevanoM()), nullptr);
}

// An unknown machine counts as a real device: the empty identifier is not one of the three
// simulator names, so selection falls through to the real backend.
TEST(BackendSelection, EmptyIdentifierGetsTheRealBackend) {
    testing::useTestHost("");
    EXPECT_NE(dynamic_cast<TrevanoReal*>(Trevano::sharedTrevanoDevice()->TrevanoM()), nullptr);
}

TEST_F(HostTest, ConcurrentFirstCallsMakeOneFacadeAndLogTheStartUpLinesOnce) {
    // The capture starts before the first request for the device, because the start-up lines are
    // logged while that request is served.
    host::LogCapture log;
    // The vector gets its full size before any thread starts. Each thread then writes just its own
    // element, and nothing reallocates under them, so no lock is needed.
    std::vector<Trevano*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs. The vector can be captured by reference because it outlives the threads, which are
        // joined below.
        threads.emplace_back([&seen, i] { seen[i] = Trevano::sharedTrevanoDevice(); });
    }
    // Joining makes the threads' writes visible here; reading the results before this would be a
    // data race.
    for (auto& t : threads) t.join();
    for (Trevano* t : seen) EXPECT_EQ(t, seen[0]);
    // A call made after the race must also find the same object, not make a fresh one.
    EXPECT_EQ(Trevano::sharedTrevanoDevice(), seen[0]);

    const std::string stars(62, '*');
    // The system version is read from the host, so this line follows the test's environment; the
    // other texts are literals and must be changed together with what the SDK logs.
    const std::vector<std::string> expected = {
        stars,
        "Trevano SDK Version: 3.03.1399",
        "Build Number: 201602171247",
        "Trevano Trevano sled firmware: Not Available",
        "iOS System Version: " + host::Device::systemVersion(),
        stars,
    };
    // The whole log is compared, not searched. A second start-up would give twelve lines instead
    // of six, and an extra or reordered line fails as well.
    EXPECT_EQ(log.lines(), expected);
}

TEST_F(HostTest, DebugSingletonIsTheSameObjectWithDebugOn) {
    // The plain accessor comes first so that the flag can be seen off; asking for the debug device
    // first would already have turned it on.
    Trevano* plain = Trevano::sharedTrevanoDevice();
    EXPECT_FALSE(plain->debug());
    EXPECT_EQ(Trevano::sharedTrevanoDeviceDebug(), plain);
    // The flag is read through the pointer obtained earlier, which shows that the debug accessor
    // changes the shared object itself: every holder of that pointer now sees debug on.
    EXPECT_TRUE(plain->debug());
}

// The facade over a backend that records what it is asked.
class ForwardingTest : public HostTest {
protected:
    // The base fixture is set up first, then the recorder replaces whatever backend the facade
    // had. The raw pointer must be taken before the move, since the unique_ptr is empty
    // afterwards.
    void SetUp() override {
        HostTest::SetUp();
        auto backend = std::make_unique<RecordingBackend>();
        backend_ = backend.get();
        facade_.setTrevanoM(std::move(backend));
    }
    // A facade of the test's own, not the shared device, so that swapping its backend leaves the
    // shared one alone.
    Trevano facade_;
    // Does not own the recorder: the facade does. The pointer is valid only while that backend
    // stays installed, so a test that calls setTrevanoM again must not use it afterwards.
    RecordingBackend* backend_ = nullptr;
};

// Walks a table that pairs the name the backend should note with a call on the facade. The
// addTrevanoDelegate row departs from the naming rule, as it expects addApplicationDelegate_.
// Overloads have a row each under one backend name, for example startDecoderHardware with and
// without a number. A new forwarder needs a row here, or nothing in this test covers it.
TEST_F(ForwardingTest, EveryOtherOperationCallsTheBackendOperationOfTheSameNamePlusUnderscore) {
    // Plain function pointers, so that the table compiles to data rather than one std::function
    // per row.
    struct Row {
        // The name as the recorder notes it, trailing underscore included.
        const char* backendName;
        // A lambda converts to a plain function pointer only if it captures nothing, so each row
        // must build its own arguments and can reach the facade only through the parameter.
        void (*call)(Trevano&);
    };
    // Only the name is checked, so the argument values are arbitrary and results are dropped; the
    // test after this one looks at values. The configuration rows declare a local record because
    // those setters take it by reference and may correct it in place, which a temporary would not
    // allow.
    const Row rows[] = {
        {"enableTrevanoDebug_", [](Trevano& t) { t.enableTrevanoDebug(true); }},
        {"addApplicationDelegate_", [](Trevano& t) { t.addTrevanoDelegate(DelegatePointer()); }},
        {"removeTrevanoDelegate_", [](Trevano& t) { t.removeTrevanoDelegate(DelegatePointer()); }},
        {"getTrevanoName_", [](Trevano& t) { t.getTrevanoName(); }},
        {"getTrevanoModelNumber_", [](Trevano& t) { t.getTrevanoModelNumber(); }},
        {"getTrevanoSerialNumber_", [](Trevano& t) { t.getTrevanoSerialNumber(); }},
        {"getTrevanoFirmwareRevision_", [](Trevano& t) { t.getTrevanoFirmwareRevision(); }},
        {"getTrevanoHardwareRevision_", [](Trevano& t) { t.getTrevanoHardwareRevision(); }},
        {"getTrevanoManufacturer_", [](Trevano& t) { t.getTrevanoManufacturer(); }},
        {"getSDKbuildNumber_", [](Trevano& t) { t.getSDKbuildNumber(); }},
        {"getSDKshortVersion_", [](Trevano& t) { t.getSDKshortVersion(); }},
        {"getSDKfullVersion_", [](Trevano& t) { t.getSDKfullVersion(); }},
        {"startDecoderHardware_", [](Trevano& t) { t.startDecoderHardware(); }},
        {"startDecoderHardware_", [](Trevano& t) { t.startDecoderHardware(2.5); }},
        {"stopDecoderHardware_", [](Trevano& t) { t.stopDecoderHardware(); }},
        {"isDecoderRunning_", [](Trevano& t) { t.isDecoderRunning(); }},
        {"isSledProtocolReady_", [](Trevano& t) { t.isSledProtocolReady(std::string("p")); }},
        {"startDecoderScanning_", [](Trevano& t) { t.startDecoderScanning(); }},
        {"stopDecoderScanning_", [](Trevano& t) { t.stopDecoderScanning(); }},
        {"enableDecoderScanning_", [](Trevano& t) { t.enableDecoderScanning(); }},
        {"disableDecoderScanning_", [](Trevano& t) { t.disableDecoderScanning(); }},
        {"enableDecoderPowerUpBeep_", [](Trevano& t) { t.enableDecoderPowerUpBeep(true); }},
        {"requestDecoderPowerUpBeepStatus_", [](Trevano& t) { t.requestDecoderPowerUpBeepStatus(); }},
        {"requestDecoderSerialNumber_", [](Trevano& t) { t.requestDecoderSerialNumber(); }},
        {"enableDecoderTriggerClick_", [](Trevano& t) { t.enableDecoderTriggerClick(true, true); }},
        {"requestDecoderTriggerClickStatus_", [](Trevano& t) { t.requestDecoderTriggerClickStatus(); }},
        {"enableDecoderBeeperForGoodRead_", [](Trevano& t) { t.enableDecoderBeeperForGoodRead(true, true); }},
        {"requestDecoderBeeperForGoodReadStatus_", [](Trevano& t) { t.requestDecoderBeeperForGoodReadStatus(); }},
        {"setDecoderGoodReadBeeperVolume_", [](Trevano& t) { t.setDecoderGoodReadBeeperVolume(BeeperVolumeHigh, true); }},
        {"requestDecoderGoodReadBeeperVolumeStatus_", [](Trevano& t) { t.requestDecoderGoodReadBeeperVolumeStatus(); }},
        {"setDecoderBeeperPitchGoodRead_", [](Trevano& t) { t.setDecoderBeeperPitchGoodRead(BeeperPitchHigh, true); }},
        {"requestDecoderBeeperPitchGoodReadStatus_", [](Trevano& t) { t.requestDecoderBeeperPitchGoodReadStatus(); }},
        {"setDecoderBeeperPitchError_", [](Trevano& t) { t.setDecoderBeeperPitchError(BeeperErrorPitchHigh, true); }},
        {"requestDecoderBeeperPitchErrorStatus_", [](Trevano& t) { t.requestDecoderBeeperPitchErrorStatus(); }},
        {"setDecoderBeeperDurationGoodRead_", [](Trevano& t) { t.setDecoderBeeperDurationGoodRead(BeeperDurationNormal, true); }},
        {"requestDecoderBeeperDurationGoodReadStatus_", [](Trevano& t) { t.requestDecoderBeeperDurationGoodReadStatus(); }},
        {"setDecoderNumberOfBeepsGoodRead_", [](Trevano& t) { t.setDecoderNumberOfBeepsGoodRead(7, true); }},
        {"requestDecoderNumberOfBeepsGoodReadStatus_", [](Trevano& t) { t.requestDecoderNumberOfBeepsGoodReadStatus(); }},
        {"setDecoderNumberOfBeepsError_", [](Trevano& t) { t.setDecoderNumberOfBeepsError(7, true); }},
        {"requestDecoderNumberOfBeepsErrorStatus_", [](Trevano& t) { t.requestDecoderNumberOfBeepsErrorStatus(); }},
        {"setDecoderGoodReadDelayInMilliSeconds_", [](Trevano& t) { t.setDecoderGoodReadDelayInMilliSeconds(7, true); }},
        {"requestDecoderGoodReadDelayInMilliSecondsStatus_", [](Trevano& t) { t.requestDecoderGoodReadDelayInMilliSecondsStatus(); }},
        {"enableDecoderEnhancedManualTriggerMode_", [](Trevano& t) { t.enableDecoderEnhancedManualTriggerMode(true, true); }},
        {"setDecoderSerialTriggerTimeoutInMilliSeconds_", [](Trevano& t) { t.setDecoderSerialTriggerTimeoutInMilliSeconds(7, true); }},
        {"requestDecoderSerialTriggerTimeoutInMilliSecondsStatus_", [](Trevano& t) { t.requestDecoderSerialTriggerTimeoutInMilliSecondsStatus(); }},
        {"enableDecoderOptimizationsForMobilePhoneReading_", [](Trevano& t) { t.enableDecoderOptimizationsForMobilePhoneReading(true, true); }},
        {"enableDecoderInterlacedAimerMode_", [](Trevano& t) { t.enableDecoderInterlacedAimerMode(true, true); }},
        {"requestDecoderInterlacedAimerModeStatus_", [](Trevano& t) { t.requestDecoderInterlacedAimerModeStatus(); }},
        {"enableDecoderPreferredSymbology_", [](Trevano& t) { t.enableDecoderPreferredSymbology(true, true); }},
        {"requestDecoderPreferredSymbologyStatus_", [](Trevano& t) { t.requestDecoderPreferredSymbologyStatus(); }},
        {"setDecoderPreferredSymbologyToDefaultPersistSetting_", [](Trevano& t) { t.setDecoderPreferredSymbologyToDefaultPersistSetting(true); }},
        {"setDecoderPreferredSymbologyTimeoutInMilliSeconds_", [](Trevano& t) { t.setDecoderPreferredSymbologyTimeoutInMilliSeconds(7, true); }},
        {"requestDecoderPreferredSymbologyTimeoutInMilliSecondsStatus_", [](Trevano& t) { t.requestDecoderPreferredSymbologyTimeoutInMilliSecondsStatus(); }},
        {"setDecoderHighPrioritySymbology_", [](Trevano& t) { t.setDecoderHighPrioritySymbology(SymbologyCode39, true); }},
        {"requestDecoderHighPrioritySymbologyStatus_", [](Trevano& t) { t.requestDecoderHighPrioritySymbologyStatus(); }},
        {"setDecoderLowPrioritySymbology_", [](Trevano& t) { t.setDecoderLowPrioritySymbology(SymbologyCode39, true); }},
        {"requestDecoderLowPrioritySymbologyStatus_", [](Trevano& t) { t.requestDecoderLowPrioritySymbologyStatus(); }},
        {"enableDecoderCentering_", [](Trevano& t) { t.enableDecoderCentering(true, true); }},
        {"requestDecoderCenteringStatus_", [](Trevano& t) { t.requestDecoderCenteringStatus(); }},
        {"setDecoderTopOfCenteringWindow_", [](Trevano& t) { t.setDecoderTopOfCenteringWindow(7, true); }},
        {"requestDecoderTopOfCenteringWindowStatus_", [](Trevano& t) { t.requestDecoderTopOfCenteringWindowStatus(); }},
        {"setDecoderBottomOfCenteringWindow_", [](Trevano& t) { t.setDecoderBottomOfCenteringWindow(7, true); }},
        {"requestDecoderBottomOfCenteringWindowStatus_", [](Trevano& t) { t.requestDecoderBottomOfCenteringWindowStatus(); }},
        {"setDecoderLeftOfCenteringWindow_", [](Trevano& t) { t.setDecoderLeftOfCenteringWindow(7, true); }},
        {"requestDecoderLeftOfCenteringWindowStatus_", [](Trevano& t) { t.requestDecoderLeftOfCenteringWindowStatus(); }},
        {"setDecoderRightOfCenteringWindow_", [](Trevano& t) { t.setDecoderRightOfCenteringWindow(7, true); }},
        {"requestDecoderRightOfCenteringWindowStatus_", [](Trevano& t) { t.requestDecoderRightOfCenteringWindowStatus(); }},
        {"requestDecoderRevision_", [](Trevano& t) { t.requestDecoderRevision(); }},
        {"requestDecoderDriverRevision_", [](Trevano& t) { t.requestDecoderDriverRevision(); }},
        {"enableAllSymbologiesPersistSetting_", [](Trevano& t) { t.enableAllSymbologiesPersistSetting(true); }},
        {"enableDecoderAimer_", [](Trevano& t) { t.enableDecoderAimer(true); }},
        {"disableDecoderAimer_", [](Trevano& t) { t.disableDecoderAimer(true); }},
        {"enableDecoderIllumination_", [](Trevano& t) { t.enableDecoderIllumination(true); }},
        {"disableDecoderIllumination_", [](Trevano& t) { t.disableDecoderIllumination(true); }},
        {"disableAllSymbologiesPersistSetting_", [](Trevano& t) { t.disableAllSymbologiesPersistSetting(true); }},
        {"setDecoderUPCAConfiguration_", [](Trevano& t) { UPCA rec; t.setDecoderUPCAConfiguration(rec, true); }},
        {"setDecoderEAN13Configuration_", [](Trevano& t) { EAN13 rec; t.setDecoderEAN13Configuration(rec, true); }},
        {"setDecoderUPCE0Configuration_", [](Trevano& t) { UPCE0 rec; t.setDecoderUPCE0Configuration(rec, true); }},
        {"setDecoderEAN8Configuration_", [](Trevano& t) { EAN8 rec; t.setDecoderEAN8Configuration(rec, true); }},
        {"setDecoderCodabarConfiguration_", [](Trevano& t) { Codabar rec; t.setDecoderCodabarConfiguration(rec, true); }},
        {"setDecoderCode39Configuration_", [](Trevano& t) { Code39 rec; t.setDecoderCode39Configuration(rec, true); }},
        {"setDecoderInterleaved2of5Configuration_", [](Trevano& t) { Interleaved2of5 rec; t.setDecoderInterleaved2of5Configuration(rec, true); }},
        {"setDecoderNEC2of5Configuration_", [](Trevano& t) { NEC2of5 rec; t.setDecoderNEC2of5Configuration(rec, true); }},
        {"setDecoderCode93Configuration_", [](Trevano& t) { Code93 rec; t.setDecoderCode93Configuration(rec, true); }},
        {"setDecoderStraight2of5IndustrialConfiguration_", [](Trevano& t) { Straight2of5Industrial rec; t.setDecoderStraight2of5IndustrialConfiguration(rec, true); }},
        {"setDecoderStraight2of5IATAConfiguration_", [](Trevano& t) { Straight2of5IATA rec; t.setDecoderStraight2of5IATAConfiguration(rec, true); }},
        {"setDecoderMatrix2of5Configuration_", [](Trevano& t) { Matrix2of5 rec; t.setDecoderMatrix2of5Configuration(rec, true); }},
        {"setDecoderCode11Configuration_", [](Trevano& t) { Code11 rec; t.setDecoderCode11Configuration(rec, true); }},
        {"setDecoderCode128Configuration_", [](Trevano& t) { Code128 rec; t.setDecoderCode128Configuration(rec, true); }},
        {"setDecoderGS1_128Configuration_", [](Trevano& t) { GS1_128 rec; t.setDecoderGS1_128Configuration(rec, true); }},
        {"setDecoderTelepenConfiguration_", [](Trevano& t) { Telepen rec; t.setDecoderTelepenConfiguration(rec, true); }},
        {"setDecoderMSIConfiguration_", [](Trevano& t) { MSI rec; t.setDecoderMSIConfiguration(rec, true); }},
        {"setDecoderGS1DataBarOmnidirectionalConfiguration_", [](Trevano& t) { GS1DataBarOmnidirectional rec; t.setDecoderGS1DataBarOmnidirectionalConfiguration(rec, true); }},
        {"setDecoderGS1DataBarLimitedConfiguration_", [](Trevano& t) { GS1DataBarLimited rec; t.setDecoderGS1DataBarLimitedConfiguration(rec, true); }},
        {"setDecoderGS1DataBarExpandedConfiguration_", [](Trevano& t) { GS1DataBarExpanded rec; t.setDecoderGS1DataBarExpandedConfiguration(rec, true); }},
        {"setDecoderCodablockAConfiguration_", [](Trevano& t) { CodablockA rec; t.setDecoderCodablockAConfiguration(rec, true); }},
        {"setDecoderCodablockFConfiguration_", [](Trevano& t) { CodablockF rec; t.setDecoderCodablockFConfiguration(rec, true); }},
        {"setDecoderPDF417Configuration_", [](Trevano& t) { PDF417 rec; t.setDecoderPDF417Configuration(rec, true); }},
        {"setDecoderDataMatrixConfiguration_", [](Trevano& t) { DataMatrix rec; t.setDecoderDataMatrixConfiguration(rec, true); }},
        {"setDecoderMaxiCodeConfiguration_", [](Trevano& t) { MaxiCode rec; t.setDecoderMaxiCodeConfiguration(rec, true); }},
        {"setDecoderAztecConfiguration_", [](Trevano& t) { Aztec rec; t.setDecoderAztecConfiguration(rec, true); }},
        {"setDecoderChineseSensibleConfiguration_", [](Trevano& t) { ChineseSensible rec; t.setDecoderChineseSensibleConfiguration(rec, true); }},
        {"setDecoderMicroPDF417Configuration_", [](Trevano& t) { MicroPDF417 rec; t.setDecoderMicroPDF417Configuration(rec, true); }},
        {"setDecoderTCIFLinkedCode39Configuration_", [](Trevano& t) { TCIFLinkedCode39 rec; t.setDecoderTCIFLinkedCode39Configuration(rec, true); }},
        {"isOptimizedForMobilePhoneReading_", [](Trevano& t) { t.isOptimizedForMobilePhoneReading(); }},
        {"sledProtocolDidReady_", [](Trevano& t) { t.sledProtocolDidReady(host::Notification{}); }},
        {"setDecoderQRCodeConfiguration_", [](Trevano& t) { QRCode rec; t.setDecoderQRCodeConfiguration(rec, true); }},
        {"requestDecoderSoftwareRevision_", [](Trevano& t) { t.requestDecoderSoftwareRevision(); }},
        {"requestEngineSerialNumber_", [](Trevano& t) { t.requestEngineSerialNumber(); }},
        {"requestDecoderEnhancedManualTriggerModeStatus_", [](Trevano& t) { t.requestDecoderEnhancedManualTriggerModeStatus(); }},
        {"decoderPassThrough_", [](Trevano& t) { t.decoderPassThrough(Bytes{1, 2}, true); }},
        {"FactoryResetting_", [](Trevano& t) { t.FactoryResetting(); }},
        {"startMSRHardware_", [](Trevano& t) { t.startMSRHardware(); }},
        {"startMSRHardware_", [](Trevano& t) { t.startMSRHardware(2.5); }},
        {"stopMSRHardware_", [](Trevano& t) { t.stopMSRHardware(); }},
        {"isMSRRunning_", [](Trevano& t) { t.isMSRRunning(); }},
        {"enableMSRReader_", [](Trevano& t) { t.enableMSRReader(); }},
        {"disableMSRReader_", [](Trevano& t) { t.disableMSRReader(); }},
        {"requestMSRFirmwareVersion_", [](Trevano& t) { t.requestMSRFirmwareVersion(); }},
        {"requestMSRSerialNumber_", [](Trevano& t) { t.requestMSRSerialNumber(); }},
        {"setMSRTrackSelection_", [](Trevano& t) { t.setMSRTrackSelection(TrackSelectionRequire2); }},
        {"requestMSRSecurityLevel_", [](Trevano& t) { t.requestMSRSecurityLevel(); }},
        {"requestMSRTrackSettings_", [](Trevano& t) { t.requestMSRTrackSettings(); }},
        {"msrPassThrough_", [](Trevano& t) { t.msrPassThrough(Bytes{1, 2}, true); }},
        {"enableMSRCrypto_", [](Trevano& t) { t.enableMSRCrypto(DUKPTkeymanagement, EnableAESEncryption); }},
        {"queryHIDTimeout_", [](Trevano& t) { t.queryHIDTimeout(); }},
        {"setHIDTimeout_", [](Trevano& t) { t.setHIDTimeout(7); }},
        {"requestBatteryVoltage_", [](Trevano& t) { t.requestBatteryVoltage(); }},
        {"requestChargeStatus_", [](Trevano& t) { t.requestChargeStatus(); }},
        {"requestPMMfgBlockData_", [](Trevano& t) { t.requestPMMfgBlockData(); }},
        {"startPMHardware_", [](Trevano& t) { t.startPMHardware(); }},
        {"startPMHardware_", [](Trevano& t) { t.startPMHardware(2.5); }},
        {"stopPMHardware_", [](Trevano& t) { t.stopPMHardware(); }},
        {"stopbatterymonitor_", [](Trevano& t) { t.stopbatterymonitor(); }},
        {"forceBatteryLowShutdown_", [](Trevano& t) { t.forceBatteryLowShutdown(); }},
        {"enableBatteryQuery_", [](Trevano& t) { t.enableBatteryQuery(); }},
        {"disableBatteryQuery_", [](Trevano& t) { t.disableBatteryQuery(); }},
        {"activateHID_", [](Trevano& t) { t.activateHID(); }},
        {"deActivateHID_", [](Trevano& t) { t.deActivateHID(); }},
        {"unLockHIDMode_", [](Trevano& t) { t.unLockHIDMode(); }},
        {"lockHIDMode_", [](Trevano& t) { t.lockHIDMode(); }},
        {"requestHIDStatus_", [](Trevano& t) { t.requestHIDStatus(); }},
        {"updatefirmware_", [](Trevano& t) { t.updatefirmware(Bytes{1, 2}); }},
        {"enableUpdateFirmware_", [](Trevano& t) { t.enableUpdateFirmware(); }},
        {"getfwHeader_", [](Trevano& t) { t.getfwHeader(std::string("p")); }},
        {"disableUpdateFirmware_", [](Trevano& t) { t.disableUpdateFirmware(); }},
        {"feedbackBatteryQuery_", [](Trevano& t) { t.feedbackBatteryQuery(); }},
        {"enableTriggerKey_", [](Trevano& t) { t.enableTriggerKey(); }},
        {"disableTriggerKey_", [](Trevano& t) { t.disableTriggerKey(); }},
        {"requestTriggerKeyStatus_", [](Trevano& t) { t.requestTriggerKeyStatus(); }},
        {"setSolvaniHIDCharger_", [](Trevano& t) { t.setSolvaniHIDCharger(true, 7, 7, 7); }},
        {"sledDidConnect_", [](Trevano& t) { t.sledDidConnect(host::Notification{}); }},
        {"sledDidDisconnect_", [](Trevano& t) { t.sledDidDisconnect(host::Notification{}); }},
        {"removeDeadDelegateNodes_", [](Trevano& t) { t.removeDeadDelegateNodes(); }},
        {"connectProtocol_", [](Trevano& t) { t.connectProtocol(std::string("p")); }},
        {"disconnectProtocol_", [](Trevano& t) { t.disconnectProtocol(std::string("p")); }},
        {"suppressConnectionEventsWithDuration_", [](Trevano& t) { t.suppressConnectionEventsWithDuration(2.5); }},
        {"receivedAccessoryData_", [](Trevano& t) { t.receivedAccessoryData(host::Notification{}); }},
        {"enteringBackground_", [](Trevano& t) { t.enteringBackground(host::Notification{}); }},
        {"enteringForeground_", [](Trevano& t) { t.enteringForeground(host::Notification{}); }},
        {"queryBatteryType_", [](Trevano& t) { t.queryBatteryType(); }},
        {"queryBatteryDetailInfo_", [](Trevano& t) { t.queryBatteryDetailInfo(); }},
        {"queryBatteryAuthStatus_", [](Trevano& t) { t.queryBatteryAuthStatus(); }},
        {"setBatteryNotificationTime_", [](Trevano& t) { t.setBatteryNotificationTime(9); }},
        {"setBatteryChargingForAppleDevice_", [](Trevano& t) { t.setBatteryChargingForAppleDevice(solvaniBatteryCharger{}); }},
        {"queryBatteryChargingStatus_", [](Trevano& t) { t.queryBatteryChargingStatus(); }},
        {"setMSRHID_", [](Trevano& t) { t.setMSRHID(true); }},
        {"queryMSRHIDMode_", [](Trevano& t) { t.queryMSRHIDMode(); }},
        {"setLedScheme_", [](Trevano& t) { t.setLedScheme(true); }},
        {"esdSecurityQuery_", [](Trevano& t) { t.esdSecurityQuery(true); }}
    };
    for (const auto& [backendName, call] : rows) {
        // All rows share one recorder. Without clearing it, the second row would already find two
        // calls and fail the count.
        backend_->calls.clear();
        call(facade_);
        // Exactly one call is wanted: none means that the forwarder did nothing, two that it also
        // used another operation. This must be an ASSERT because the next line reads element 0,
        // which an empty list does not have. No queue is run in between, so the call must have
        // reached the backend before the forwarder returned.
        ASSERT_EQ(backend_->calls.size(), 1u) << backendName;
        EXPECT_EQ(backend_->calls[0], backendName);
    }
}

TEST_F(ForwardingTest, ArgumentsAndResultsPassUnchanged) {
    // The recorder answers this getter with the operation's own name, so the text can only match
    // if the backend's result came back through the facade.
    EXPECT_EQ(facade_.getTrevanoSerialNumber(), "getTrevanoSerialNumber_");
    EXPECT_EQ(facade_.connectProtocol("proto"), ProtocolConnectionStatusAlreadyConnected);
    // Arguments pile up over the test, as nothing is cleared here, so each check looks at the last
    // entry only.
    EXPECT_EQ(backend_->arguments.back(), "proto");
    facade_.setDecoderTopOfCenteringWindow(40, true);
    // The recorder joins the arguments of one call with commas, so this one string checks the
    // values and their order: 40 first, then the persist flag.
    EXPECT_EQ(backend_->arguments.back(), "40,true");
    facade_.setDecoderHighPrioritySymbology(SymbologyQRCodeAndMicroQRCode, false);
    // An enumerator is noted as its number, here 44. The persist flag is false this time, where
    // the call above passed true, so a forwarder with a fixed flag would fail one of the two.
    EXPECT_EQ(backend_->arguments.back(), "44,false");
}

TEST_F(ForwardingTest, DebugReadsTheFlagNotTheOperation) {
    // The flag is set directly on the recorder, so no operation is noted before the check that the
    // list is empty.
    backend_->debugFlag_ = true;
    EXPECT_TRUE(facade_.debug());
    EXPECT_TRUE(backend_->calls.empty());
}

TEST_F(ForwardingTest, ControllerGettersReadTheChannelMap) {
    // Before a channel map is installed the getter must give null rather than follow a missing
    // map.
    EXPECT_EQ(facade_.getDecoderController(), nullptr);
    backend_->map_ = std::make_shared<ProtocolControllerMap>();
    // Only the decoder channel is put into the map, so the three getters below can be told apart:
    // one finds this object, while the others find no entry under their own protocol and give
    // null.
    auto channel = ProtocolController::initWithDelays(0.75, 0.25);
    (*backend_->map_)[decoderProtocolString()] = channel;
    EXPECT_EQ(facade_.getDecoderController(), channel);
    EXPECT_EQ(facade_.getMSRController(), nullptr);
    EXPECT_EQ(facade_.getPMController(), nullptr);
    // The getters look in the map themselves; a recorded call would mean that they had gone
    // through a backend operation instead.
    EXPECT_TRUE(backend_->calls.empty());
}

// Covers facade names that differ from the backend's by more than the underscore, which the table
// above leaves out.
TEST_F(ForwardingTest, RenamedOperations) {
    facade_.setChargeBatteryThreshold(20, 80);
    // Two facade names lead to one backend operation. The different paths show that each call
    // passes its own argument on, since the recorded names alone are identical.
    facade_.startUpdateFirmware("/a");
    facade_.startUpgradefirmware("/b");
    const std::vector<std::string> calls = {"chargeBatteryThreshold_", "startUpgradefirmware_",
                                            "startUpgradefirmware_"};
    const std::vector<std::string> args = {"20,80", "/a", "/b"};
    // Whole lists are compared, so the order of the three calls and the absence of a fourth are
    // checked too.
    EXPECT_EQ(backend_->calls, calls);
    EXPECT_EQ(backend_->arguments, args);

    // The three calls above are dropped so that the last check sees the header requests alone.
    backend_->calls.clear();
    const auto viaSecondName = facade_.getFirmwareHeader("/c");
    const auto direct = facade_.getfwHeader("/c");
    // Either result may be empty, and the next line dereferences both, so the test has to stop
    // here if one is missing.
    ASSERT_TRUE(viaSecondName && direct);
    EXPECT_EQ(viaSecondName->version, direct->version);
    // The extra parentheses are needed: the preprocessor does not group by braces and would split
    // the macro's arguments at the comma inside the list.
    EXPECT_EQ(backend_->calls, (std::vector<std::string>{"getfwHeader_", "getfwHeader_"}));
}

// The recorder has no adapter here, so the facade answers by itself. These results differ from the
// "undefined" that an adapter without data gives in the tests further down, so the two cases must
// be kept apart.
TEST_F(ForwardingTest, BatteryViewIsZeroUntilTheBackendHasAnAdapter) {
    EXPECT_EQ(facade_.getChargeStatus(), ChargeStatusNotCharging);
    EXPECT_EQ(facade_.getBatteryStatus(), BatteryStatusPowerSourceConnected);
    EXPECT_TRUE(backend_->calls.empty());
}

// Without a backend the forwarders do nothing and give their neutral results, and the processors'
// firmware source (which asks the facade) reads "nothing attached" instead of crashing.
TEST_F(HostTest, WithoutABackendOperationsGiveTheirNeutralResults) {
    Trevano* device = Trevano::sharedTrevanoDevice();
    // Takes the backend away from the shared device, which is the facade that the processors'
    // firmware source asks at the end of this test.
    device->setTrevanoM(nullptr);
    // Each kind of result has its own neutral value: an empty string for text, false for a
    // question, and "unable to connect" for a connection attempt.
    EXPECT_EQ(device->getTrevanoFirmwareRevision(), "");
    EXPECT_FALSE(device->isSledProtocolReady(decoderProtocolString()));
    EXPECT_EQ(device->connectProtocol(decoderProtocolString()), ProtocolConnectionStatusUnableToConnect);
    // These two return nothing, so there is no value to compare; reaching the next line is the
    // check.
    device->enableTrevanoDebug(true);
    device->removeDeadDelegateNodes();
    // The processors keep the revision they last fetched. The refresh makes them ask the source
    // again now that the backend is gone; without it the check could see an older value.
    DataProcessor::refreshFirmwareRevision();
    EXPECT_EQ(DataProcessor::firmwareRevision(), "");
}

TEST_F(HostTest, AdapterWithoutMonitorGivesUndefinedBatteryView) {
    Trevano* device = Trevano::sharedTrevanoDevice();
    // Without this turn of the queue the facade would still be in the state before the adapter
    // exists, and the test would check the wrong case.
    queue().runFor(0.1);  // the backend makes its adapter at the next turn
    EXPECT_EQ(device->getChargeStatus(), ChargeStatusUndefined);
    EXPECT_EQ(device->getBatteryStatus(), BatteryStatusUndefined);
}

// The emulated backend makes its adapter and upgrade manager like the real one; with no sled
// model to follow, the facade reads the adapter's "undefined", never the backend's own answers.
TEST(EmulatedBackend, FacadeBatteryViewIsTheAdaptersUndefined) {
    // This is a plain TEST with no fixture, so it chooses its host itself, and must do so before
    // asking for the device.
    testing::useTestHost("x86_64");
    Trevano* device = Trevano::sharedTrevanoDevice();
    auto* emulator = dynamic_cast<TrevanoEmulator*>(device->TrevanoM());
    // Everything below goes through this pointer, so a backend of another class has to end the
    // test here.
    ASSERT_NE(emulator, nullptr);
    // The adapter is made by work waiting on the main queue, so it must still be absent at this
    // point. Moving this check below the run of the queue would make it fail.
    EXPECT_EQ(emulator->batteryStatusAdapter_(), nullptr);
    // The queue is reached through its global accessor, as no fixture supplies one here. Running
    // it lets the waiting work make both the adapter and the upgrade manager.
    host::MainQueue::main().runFor(1.0);
    ASSERT_NE(emulator->batteryStatusAdapter_(), nullptr);
    // The adapter must work with the backend's delegate list, and the same is asked of the upgrade
    // manager below; with another list, its events would go to other delegates than those
    // registered with the backend.
    EXPECT_EQ(emulator->batteryStatusAdapter_()->delegateList(), emulator->delegateNodeArray_());
    ASSERT_NE(emulator->upgradefirmware_(), nullptr);
    EXPECT_EQ(emulator->upgradefirmware_()->delegateList(), emulator->delegateNodeArray_());
    EXPECT_EQ(device->getChargeStatus(), ChargeStatusUndefined);
    EXPECT_EQ(device->getBatteryStatus(), BatteryStatusUndefined);
    // These two checks give the two above their force. The emulator's own operations answer
    // "charge complete" and "power source connected", so a facade that forwarded to them would not
    // have read "undefined".
    EXPECT_EQ(emulator->getChargeStatus_(), ChargeStatusChargeComplete);
    EXPECT_EQ(emulator->getBatteryStatus_(), BatteryStatusPowerSourceConnected);
}

}  // namespace
}  // namespace trevano
