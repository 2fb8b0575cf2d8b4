/*
 * Exercises the delegate registry: which callbacks a delegate is found to implement, when two
 * nodes stand for the same delegate, and how an event walks the list while delegates are added,
 * removed or destroyed. The list does not keep delegates alive, so a test must hold a shared
 * pointer for as long as it expects events. A removed or destroyed delegate stops hearing events
 * at once, but its node stays in the list until a queued sweep or a later add clears it. The
 * registry tests share a fixture that takes the list from the shared device, while the detection
 * and node tests build their own objects.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "RecordingDelegate.h"
#include "TestEnvironment.h"
#include "trevano/Trevano.h"
#include "trevano/host/Log.h"

namespace trevano {
namespace {

using testing::HostTest;
using testing::RecordingDelegate;

// Only decoderDataReceived is implemented; every other callback must be skipped silently.
class BarcodeOnly : public TrevanoDelegate<BarcodeOnly> {
public:
    int barcodes = 0;
    void decoderDataReceived(const std::string&) override { ++barcodes; }
};

// Runs an action from inside its decoderReady callback.
class Reentrant : public TrevanoDelegate<Reentrant> {
public:
    std::function<void()> action;
    int calls = 0;
    void decoderReady() override {
        ++calls;
        // Calling an empty std::function would throw, so a delegate without an action only counts.
        // The count comes first because the action may release the last outside owner of this
        // object.
        if (action) action();
    }
};

// A delegate class and a subclass that adds a callback of its own.
class ReadyListener : public TrevanoDelegate<ReadyListener> {
public:
    int ready = 0;
    void decoderReady() override { ++ready; }
};
// The TrevanoDelegate base it inherits names ReadyListener, not this class, so the callback added
// here can be detected only from the pointer type used at registration.
class ReadyAndBarcodeListener : public ReadyListener {
public:
    int barcodes = 0;
    void decoderDataReceived(const std::string&) override { ++barcodes; }
};

// An override may be stricter than the interface.
class NoexceptListener : public TrevanoDelegate<NoexceptListener> {
public:
    // noexcept is part of the function type since C++17, so this override has a different member
    // pointer type from the interface's function, and detection has to allow for that.
    void msrReady() noexcept override {}
};

class RegistryTest : public HostTest {
protected:
    void SetUp() override {
        // This override hides the base version, which would not run unless called here.
        HostTest::SetUp();
        device = Trevano::sharedTrevanoDevice();
        // This is the device's own list, not a copy, so registrations made through the device show
        // in its size. Tests that expect exact sizes, such as 1 after one add, rely on it starting
        // empty.
        list = device->TrevanoM()->delegateNodeArray_();
    }
    // Delivers directly, without running the queue, so results can be checked on the next line.
    void ready() { deliver<&TrevanoEventsProtocol::decoderReady>(*list); }

    Trevano* device = nullptr;
    std::shared_ptr<DelegateList> list;
};

TEST(DelegateDetection, KnowsExactlyWhichCallbacksAreImplemented) {
    auto onlyBarcodes = std::make_shared<BarcodeOnly>();
    EXPECT_TRUE(onlyBarcodes->implements(EventCallback::decoderDataReceived));
    EXPECT_EQ(onlyBarcodes->implementedCallbacks().count(), 1u);

    auto recorder = std::make_shared<RecordingDelegate>();
    EXPECT_TRUE(recorder->implements(EventCallback::pmBatteryVoltage));
    EXPECT_FALSE(recorder->implements(EventCallback::msrReady) &&
                 recorder->implements(EventCallback::upFirmware));
}

TEST(DelegateDetection, NoexceptOverrideCounts) {
    // Comparing the whole set also catches a callback wrongly reported as implemented, which a
    // single implements() query would miss.
    EXPECT_EQ(NoexceptListener().implementedCallbacks(),
              EventCallbackSet().set(static_cast<std::size_t>(EventCallback::msrReady)));
}

TEST(DelegateDetection, DelegateImplementingOneCallbackGetsOnlyThatOne) {
    auto onlyBarcodes = std::make_shared<BarcodeOnly>();
    // The list is built by hand, so this covers delivery alone, without the device or its
    // registration. Of the three events below, one has an override to reach.
    DelegateList list{std::make_shared<WeakZeroingDelegateNode>(onlyBarcodes)};
    deliver<&TrevanoEventsProtocol::decoderReady>(list);
    deliver<&TrevanoEventsProtocol::decoderDataReceived>(list, std::string("123"));
    deliver<&TrevanoPrivateEventsProtocol::pmBatteryVoltage>(list, 3.9f);
    EXPECT_EQ(onlyBarcodes->barcodes, 1);
}

// Nodes are made here over objects the test owns (with no-op deleters), so that a delegate
// that has gone and a newer one at the same address can both be had.
TEST(DelegateNode, EqualityMeansTheSameDelegateObjectFromEitherSide) {
    BarcodeOnly a, b;
    const auto owner = [](TrevanoDelegateObject& d) {
        return DelegatePointer(&d, [](TrevanoDelegateObject*) {});
    };
    DelegatePointer gone = owner(a);
    // Both nodes are made while the pointer is alive. The reset then expires them, although `a`
    // itself still exists at the same address.
    const WeakZeroingDelegateNode deadA(gone), deadA2(gone);
    gone.reset();
    // `pa` has the address that `gone` had but a new control block, so comparing addresses alone
    // would wrongly make deadA equal to liveA.
    const DelegatePointer pa = owner(a), pb = owner(b);
    const WeakZeroingDelegateNode liveA(pa), liveA2(pa), liveB(pb);
    WeakZeroingDelegateNode clearedA(pa), clearedB(pb);
    // The two nodes came from different delegates and still compare equal once cleared, so nothing
    // of the former delegate may take part in the comparison. A cleared node must also differ from
    // one whose delegate has died.
    clearedA.setDelegate(nullptr);
    clearedB.setDelegate(nullptr);

    struct Case {
        const char* what;
        const WeakZeroingDelegateNode& x;
        const WeakZeroingDelegateNode& y;
        bool equal;
    };
    for (const Case& c : {
             Case{"two nodes for one live delegate", liveA, liveA2, true},
             Case{"two live delegates", liveA, liveB, false},
             Case{"a dead node and itself", deadA, deadA, true},
             Case{"two nodes for one delegate that has gone", deadA, deadA2, true},
             Case{"a gone delegate and a newer one at its address", deadA, liveA, false},
             Case{"a cleared node and a live one", clearedA, liveA, false},
             Case{"a cleared node and a dead one", clearedA, deadA, false},
             Case{"two cleared nodes", clearedA, clearedB, true},
         }) {
        // Both directions are checked because equality has to be symmetric even when only one side
        // is dead or cleared.
        EXPECT_EQ(c.x == c.y, c.equal) << c.what;
        EXPECT_EQ(c.y == c.x, c.equal) << c.what << ", the other way round";
    }
}

TEST_F(RegistryTest, SubclassCallbacksFollowTheClassOfThePointerRegistered) {
    using Listener = std::shared_ptr<ReadyAndBarcodeListener>;
    struct Case {
        const char* how;
        std::function<void(Trevano&, const Listener&)> add;
        bool barcodes;  // whether the subclass's own callback is delivered
        bool logged;    // whether the registration says that it cannot see that callback
    };
    // The conversion changes only the static type seen by the registration; the object is still a
    // ReadyAndBarcodeListener.
    const auto asBase = [](Trevano& t, const Listener& d) {
        t.addTrevanoDelegate(std::shared_ptr<ReadyListener>(d));
    };
    const Case cases[] = {
        {"its own class", [](Trevano& t, const Listener& d) { t.addTrevanoDelegate(d); }, true,
         false},
        {"a base-class pointer", asBase, false, true},
        {"the registry's pointer type",
         [](Trevano& t, const Listener& d) { t.addTrevanoDelegate(DelegatePointer(d)); }, false,
         true},
        {"a base-class pointer, then its own class",
         [&](Trevano& t, const Listener& d) {
             // The second add finds the delegate already registered, so the list grows by one in
             // total, yet the wider type makes the barcode callback visible. The logged message
             // comes from the first add.
             asBase(t, d);
             t.addTrevanoDelegate(d);
         },
         true, true},
    };
    // If they died, the next add would sweep their nodes: one node out and one in leaves the size
    // unchanged, and the before + 1 check would fail.
    std::vector<Listener> keep;  // earlier cases' delegates stay registered
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        auto d = keep.emplace_back(std::make_shared<ReadyAndBarcodeListener>());
        const std::size_t before = list->size();
        // A new capture for each case keeps a message from an earlier registration out of this
        // one's check.
        host::LogCapture log;
        c.add(*device, d);
        EXPECT_EQ(list->size(), before + 1);
        EXPECT_EQ(d->implements(EventCallback::decoderDataReceived), c.barcodes);
        EXPECT_EQ(log.contains("ReadyAndBarcodeListener was registered through a pointer to a "
                               "base class"),
                  c.logged);

        ready();
        deliver<&TrevanoEventsProtocol::decoderDataReceived>(*list, std::string("42"));
        EXPECT_EQ(d->ready, 1);
        EXPECT_EQ(d->barcodes, c.barcodes ? 1 : 0);
    }
}

TEST_F(RegistryTest, AddingTwiceKeepsOneRegistration) {
    auto d = std::make_shared<RecordingDelegate>();
    device->addTrevanoDelegate(d);
    device->addTrevanoDelegate(d);
    EXPECT_EQ(list->size(), 1u);
    ready();
    // A second node for the same delegate would show here as two calls.
    EXPECT_EQ(d->count("decoderReady"), 1u);
}

TEST_F(RegistryTest, RemovedDelegateHearsNothingEvenBeforeTheSweep) {
    auto d = std::make_shared<RecordingDelegate>();
    auto other = std::make_shared<RecordingDelegate>();
    device->addTrevanoDelegate(d);
    device->addTrevanoDelegate(other);
    device->removeTrevanoDelegate(d);
    ready();
    EXPECT_TRUE(d->events.empty());
    EXPECT_EQ(other->count("decoderReady"), 1u);
    // The removed delegate's node is still in the list at this point; running the queue lets the
    // sweep take it out.
    EXPECT_EQ(list->size(), 2u);
    queue().runFor(0.25);
    EXPECT_EQ(list->size(), 1u);
}

TEST_F(RegistryTest, RemovingAnUnknownDelegateChangesNothing) {
    auto d = std::make_shared<RecordingDelegate>();
    device->addTrevanoDelegate(d);
    device->removeTrevanoDelegate(std::make_shared<RecordingDelegate>());
    // Running the queue first gives a sweep the chance to drop a wrong node before the event is
    // sent.
    queue().runFor(1.0);
    ready();
    EXPECT_EQ(d->count("decoderReady"), 1u);
}

TEST_F(RegistryTest, DestroyedDelegateIsSkippedAndSweptAtTheNextAdd) {
    auto survivor = std::make_shared<RecordingDelegate>();
    {
        auto doomed = std::make_shared<RecordingDelegate>();
        device->addTrevanoDelegate(doomed);
        device->addTrevanoDelegate(survivor);
    }
    // `doomed` lost its only owner at the closing brace. Delivery passes over its node but does
    // not remove it, so the size is still 2 afterwards.
    ready();
    EXPECT_EQ(survivor->count("decoderReady"), 1u);
    EXPECT_EQ(list->size(), 2u);
    // The temporary pointer dies at the end of this statement, but its node stays until a later
    // sweep: 2 - 1 + 1 = 2.
    device->addTrevanoDelegate(std::make_shared<RecordingDelegate>());
    EXPECT_EQ(list->size(), 2u);  // the dead node went, the new one came
}

TEST_F(RegistryTest, ChangesFromInsideACallbackDoNotDisturbTheWalk) {
    auto first = std::make_shared<Reentrant>();
    auto second = std::make_shared<Reentrant>();
    auto third = std::make_shared<Reentrant>();
    auto added = std::make_shared<Reentrant>();
    device->addTrevanoDelegate(first);
    device->addTrevanoDelegate(second);
    device->addTrevanoDelegate(third);

    // A weak pointer is needed to observe the destruction, since the action empties `first`
    // itself.
    std::weak_ptr<Reentrant> watchFirst = first;
    // Captures by reference, so the reset acts on the test's own pointer. `second` stays owned by
    // the test, which means its zero calls come from the removal and not from its destruction.
    first->action = [&] {
        device->addTrevanoDelegate(added);      // joins after this event
        device->removeTrevanoDelegate(second);  // skipped from now on
        first.reset();                          // destroys itself (its last owner)
    };
    ready();
    // Expiry right after delivery shows that the walk leaves no owning reference behind.
    EXPECT_TRUE(watchFirst.expired());
    EXPECT_EQ(second->calls, 0);
    EXPECT_EQ(third->calls, 1);
    EXPECT_EQ(added->calls, 0);

    ready();
    EXPECT_EQ(third->calls, 2);
    EXPECT_EQ(added->calls, 1);
}

TEST_F(RegistryTest, DelegateThatDestroysAnotherMidWalk) {
    auto killer = std::make_shared<Reentrant>();
    auto victim = std::make_shared<Reentrant>();
    device->addTrevanoDelegate(killer);
    device->addTrevanoDelegate(victim);
    // The killer is registered first, so the victim is still ahead in the walk when its owner lets
    // go. Its call count cannot be read afterwards; the test is that the walk completes.
    killer->action = [&] { victim.reset(); };
    ready();
    EXPECT_EQ(killer->calls, 1);
    EXPECT_EQ(victim, nullptr);
}

TEST_F(RegistryTest, WalkOverMoreDelegatesThanTheInlineSnapshot) {
    // The vector owns all twenty delegates. With only a loop-local pointer, each would be dead by
    // the next add.
    std::vector<std::shared_ptr<RecordingDelegate>> many;
    for (int i = 0; i < 20; ++i) {
        many.push_back(std::make_shared<RecordingDelegate>());
        device->addTrevanoDelegate(many.back());
    }
    ready();
    for (const auto& d : many) EXPECT_EQ(d->count("decoderReady"), 1u);
}

TEST_F(RegistryTest, LibraryOwnDelegatesAndApplicationDelegatesHearTheSameEvents) {
    auto app = std::make_shared<RecordingDelegate>();
    device->addTrevanoDelegate(app);
    // This event belongs to the private protocol, yet a delegate added through the public call
    // receives it. 3.5 is exact in binary, so the recorded text has no rounding digits.
    deliver<&TrevanoPrivateEventsProtocol::pmBatteryVoltage>(*list, 3.5f);
    EXPECT_EQ(app->count("voltage:3.500000"), 1u);
}

}  // namespace
}  // namespace trevano
