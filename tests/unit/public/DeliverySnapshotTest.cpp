// A read is delivered over one snapshot of the delegate list; what delegates do to the list and
// to each other during the read takes effect at once, as with a snapshot taken per callback.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "backend/DelegateRegistry.h"
#include "processors/PMDataProcessor.h"

namespace trevano {
namespace {

// Counts its voltage and charge-status callbacks in counters that outlive it.
class Meter : public TrevanoDelegate<Meter> {
public:
    struct Counts {
        int voltages = 0;
        int charges = 0;
    };
    explicit Meter(std::shared_ptr<Counts> shared) : counts(std::move(shared)) {}
    void pmBatteryVoltage(float) override {
        ++counts->voltages;
        if (onVoltage) onVoltage(*this);
    }
    void pmChargeStatus(ChargeStatus) override { ++counts->charges; }

    std::shared_ptr<Counts> counts;
    std::function<void(Meter&)> onVoltage;
    std::shared_ptr<Meter> self;  // for a delegate that owns itself
};

// Three voltage packets in one read.
const Bytes kThreeVoltages{0x04, 0x03, 0x02, 0x6D, 0x8A, 0x04, 0x03, 0x02,
                           0x6D, 0x8A, 0x04, 0x03, 0x02, 0x6D, 0x8A};

class DeliverySnapshotTest : public ::testing::Test {
protected:
    std::shared_ptr<Meter> make() {
        auto counts = std::make_shared<Meter::Counts>();
        auto meter = std::make_shared<Meter>(counts);
        registry::add(list, meter);
        return meter;
    }
    void read(const Bytes& bytes = kThreeVoltages) { pm.processesData(bytes, list); }

    PMDataProcessor pm;
    DelegateList list;
};

TEST_F(DeliverySnapshotTest, ChangesMadeDuringAReadTakeEffectAtOnce) {
    auto first = make();
    auto removed = make();
    auto destroyed = make();
    const auto destroyedCounts = destroyed->counts;
    const std::weak_ptr<Meter> watch = destroyed;
    std::shared_ptr<Meter> added;
    first->onVoltage = [&](Meter&) {
        if (added) return;
        registry::clear(list, removed.get());  // removed: hears nothing more
        destroyed.reset();                     // its owner lets it go: skipped
        added = make();                        // joins after this read
    };
    read();
    EXPECT_EQ(first->counts->voltages, 3);
    EXPECT_EQ(removed->counts->voltages, 0);
    EXPECT_EQ(destroyedCounts->voltages, 0);
    EXPECT_TRUE(watch.expired()) << "a delegate let go is destroyed once the read is over";
    EXPECT_EQ(added->counts->voltages, 0);

    read();
    EXPECT_EQ(first->counts->voltages, 6);
    EXPECT_EQ(added->counts->voltages, 3);
}

TEST_F(DeliverySnapshotTest, ADelegateThatLetsItselfGoFinishesItsCallback) {
    auto owned = make();
    const auto counts = owned->counts;
    const std::weak_ptr<Meter> watch = owned;
    owned->onVoltage = [](Meter& me) {
        me.self.reset();           // its last owner
        me.counts->charges = 100;  // still alive: its callback has not returned
    };
    owned->self = owned;
    owned.reset();  // it owns itself now
    read();
    EXPECT_EQ(counts->voltages, 1);
    EXPECT_EQ(counts->charges, 100);
    EXPECT_TRUE(watch.expired());
}

// A delegate let go during a read is kept alive by the read's snapshot; a delivery of its own
// that a callback makes meanwhile must not reach it either.
TEST_F(DeliverySnapshotTest, ADelegateLetGoDuringAReadHearsNoOtherDelivery) {
    auto first = make();
    auto victim = make();
    const auto victimCounts = victim->counts;
    first->onVoltage = [&](Meter&) {
        if (!victim) return;
        victim.reset();
        deliver<&TrevanoPrivateEventsProtocol::pmChargeStatus>(list, ChargeStatusCharging);
    };
    read();
    EXPECT_EQ(first->counts->charges, 1);
    EXPECT_EQ(victimCounts->charges, 0);
    EXPECT_EQ(victimCounts->voltages, 0);
}

}  // namespace
}  // namespace trevano
