#pragma once

// Shared set-up of the battery unit tests: a backend that records the battery
// requests (with their queue time) and the delegate registrations, a manager that counts
// shut-off requests, and a delegate that records the battery events as text.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RecordingBackend.h"
#include "TestEnvironment.h"
#include "trevano/Trevano.h"

namespace trevano::testing {

class BatteryBackend : public RecordingBackend {
public:
    struct Request {
        std::string name;  // "charge" or "voltage"
        double time;
    };
    std::vector<Request> requests;
    std::vector<const TrevanoDelegateObject*> added;
    std::vector<const TrevanoDelegateObject*> removed;
    int pmStarts = 0;

    void requestChargeStatus_() override { requests.push_back({"charge", now()}); }
    void requestBatteryVoltage_() override { requests.push_back({"voltage", now()}); }
    void addTrevanoDelegate_(const DelegatePointer& d) override { added.push_back(d.get()); }
    void removeTrevanoDelegate_(const DelegatePointer& d) override { removed.push_back(d.get()); }
    using RecordingBackend::startPMHardware_;
    ProtocolConnectionStatus startPMHardware_() override {
        ++pmStarts;
        return ProtocolConnectionStatusConnected;
    }

    // Times of the requests named `name`, relative to `origin`.
    std::vector<double> times(const std::string& name, double origin) const {
        std::vector<double> out;
        for (const Request& r : requests) {
            if (r.name == name) out.push_back(r.time - origin);
        }
        return out;
    }

private:
    static double now() { return host::MainQueue::main().now(); }
};

class CountingManager : public BatteryStatusManagerProtocol {
public:
    int shutoffs = 0;
    void lowBatteryShutoff() override { ++shutoffs; }
};

class BatteryEvents : public TrevanoDelegate<BatteryEvents> {
public:
    std::vector<std::string> events;
    std::vector<solvaniBatteryDetailInfo> details;

    void pmBatteryStatusChange(BatteryStatus s) override {
        events.push_back("bars:" + std::to_string(s));
    }
    void pmChargeStatusChange(ChargeStatus s) override {
        events.push_back("charge:" + std::to_string(s));
    }
    void pmLowBatteryWarning() override { events.emplace_back("warning"); }
    void pmLowBatteryShutdown() override { events.emplace_back("shutdown"); }
    void responseBatteryDetailInformation(const solvaniBatteryDetailInfo& info) override {
        events.push_back("detail:" + std::to_string(info.percentage));
        details.push_back(info);
    }
    std::size_t count(const std::string& event) const {
        std::size_t n = 0;
        for (const std::string& e : events) n += (e == event);
        return n;
    }
    // Gives the events so far and forgets them.
    std::vector<std::string> take() { return std::exchange(events, {}); }
};

class BatteryTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        list->push_back(std::make_shared<WeakZeroingDelegateNode>(events));
    }

    // The monitors are handed this backend; it outlives them.
    std::unique_ptr<BatteryBackend> owned = std::make_unique<BatteryBackend>();
    BatteryBackend* backend = owned.get();
    CountingManager manager;
    std::shared_ptr<BatteryEvents> events = std::make_shared<BatteryEvents>();
    std::shared_ptr<DelegateList> list = std::make_shared<DelegateList>();
};

}  // namespace trevano::testing
