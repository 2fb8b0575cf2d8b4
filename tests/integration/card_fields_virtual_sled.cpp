// Card fields end to end: swipes through the virtual sled's card reader reach
// msrCardFieldsReceived, after the swipe's text and bytes.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestEnvironment.h"
#include "sim/VirtualSled.h"
#include "sim/msr/CardReader.h"
#include "trevano/CardFields.h"
#include "trevano/Trevano.h"
#include "trevano/host/Log.h"

namespace trevano {
namespace {

using Events = std::vector<std::string>;

// Records each callback as a short word in arrival order, and keeps the full card field results
// beside them. The order list lets a test check that fields come after text and bytes, which the
// results alone could not show.
class CardApp : public TrevanoDelegate<CardApp> {
public:
    Events events;
    std::vector<CardFieldsResult> results;

    void msrStringDataReceived(const std::string&, bool) override { events.emplace_back("text"); }
    void msrRawDataReceived(const Bytes&, bool) override { events.emplace_back("bytes"); }
    void msrCardFieldsReceived(const CardFieldsResult& result) override {
        events.emplace_back("fields");
        results.push_back(result);
    }
};

// Hears the fields only.
class FieldsOnly : public TrevanoDelegate<FieldsOnly> {
public:
    std::vector<CardFieldsResult> results;
    void msrCardFieldsReceived(const CardFieldsResult& result) override {
        results.push_back(result);
    }
};

// Wires a virtual sled with a card reader to the shared device and registers two delegates, one
// hearing all three callbacks and one hearing only the fields. Tests drive it through swipe(), and
// each wait is a run of the queue, so nothing arrives until runFor is called.
class CardFieldsEndToEnd : public testing::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        reader = &sled.msr().emplaceComponent<sim::CardReader>();
        device = Trevano::sharedTrevanoDevice();
        device->addTrevanoDelegate(app);
        device->addTrevanoDelegate(fieldsOnly);
        sled.plug();
        // The link needs queue time after the plug before the reader can be started; the next line
        // requires the start to answer Connected at once.
        queue().runFor(2.0);
        ASSERT_EQ(device->startMSRHardware(), ProtocolConnectionStatusConnected);
        queue().runFor(1.5);
    }
    // Clears the recorder, swipes, and returns the newest result. The reference points into
    // app->results, so it is valid only until the next call clears that vector; finish with one
    // result before swiping again.
    const CardFieldsResult& swipe(const sim::TestCard& card) {
        app->events.clear();
        app->results.clear();
        EXPECT_TRUE(reader->swipe(card));
        queue().runFor(1.0);
        // An exact match: a repeated, missing or reordered callback fails here, so this helper
        // suits only swipes that are expected to report fields.
        EXPECT_EQ(app->events, (Events{"text", "bytes", "fields"}));
        // Stands in when no result came, so that the function never calls back() on an empty
        // vector. It is static because a reference to it is returned.
        static const CardFieldsResult none;
        return app->results.empty() ? none : app->results.back();
    }

    sim::VirtualSled sled;
    sim::CardReader* reader = nullptr;
    Trevano* device = nullptr;
    std::shared_ptr<CardApp> app = std::make_shared<CardApp>();
    std::shared_ptr<FieldsOnly> fieldsOnly = std::make_shared<FieldsOnly>();
};

TEST_F(CardFieldsEndToEnd, EachPublishedTestCardArrivesMasked) {
    // Must exist before the first swipe, as its lines are searched after the loop for digits that
    // should have stayed hidden.
    host::LogCapture log;
    for (const sim::TestCard& card : sim::testCards()) {
        const CardFieldsResult& r = swipe(card);
        ASSERT_TRUE(r.ok()) << card.number << ": " << r.error->message;
        const CardFields& f = *r.fields;
        EXPECT_EQ(f.accountNumber, maskAccountNumber(card.number));
        EXPECT_EQ(f.accountNumber.substr(0, 6), card.number.substr(0, 6));
        EXPECT_FALSE(f.accountNumberIsFull);
        EXPECT_TRUE(f.luhnValid);
        EXPECT_EQ(f.surname + "/" + f.firstName, card.name);
        // The expiry is held year first: "2512" would give year 25 and month 12. The year stays at
        // two digits, and stoi drops a leading zero, so "03" compares as 3.
        EXPECT_EQ(f.expiryYear, std::stoi(card.expiry.substr(0, 2)));
        EXPECT_EQ(f.expiryMonth, std::stoi(card.expiry.substr(2)));
        EXPECT_EQ(f.serviceCode, card.serviceCode);
        EXPECT_TRUE(f.fromTrack1 && f.fromTrack2);  // track 3 is read past
    }
    // A delegate that hears nothing else of the reader gets the same.
    ASSERT_EQ(fieldsOnly->results.size(), sim::testCards().size());
    // Has to come before the next swipe, which empties app->results. fieldsOnly is not cleared
    // between swipes, which is why its size equals the number of cards.
    EXPECT_EQ(fieldsOnly->results.back(), app->results.back());
    for (const std::string& line : log.lines()) {
        for (const sim::TestCard& card : sim::testCards()) {
            // Six digits from index 6 are what the mask hides in a 16-digit number:
            // 411111******1111 keeps the first six and last four.
            EXPECT_EQ(line.find(card.number.substr(6, 6)), std::string::npos) << line;
        }
    }

    // The switch is a free function, not a property of this fixture's device, so it is turned off
    // again below; the final swipe shows that masking has resumed.
    setCardFieldsWithFullAccountNumber(true);
    const sim::TestCard& visa = sim::testCards()[0];
    EXPECT_EQ(swipe(visa).fields->accountNumber, visa.number);
    setCardFieldsWithFullAccountNumber(false);
    EXPECT_EQ(swipe(visa).fields->accountNumber, "411111******1111");
}

TEST_F(CardFieldsEndToEnd, FollowsTheTrackSelection) {
    const sim::TestCard& card = sim::testCards()[1];
    // The selection needs queue time to take effect, hence the run before the swipe.
    device->setMSRTrackSelection(TrackSelectionRequire2);
    queue().runFor(1.0);
    const CardFieldsResult& two = swipe(card);
    ASSERT_TRUE(two.ok());
    EXPECT_FALSE(two.fields->fromTrack1);
    // The name comes from track 1 alone, so with track 2 selected it is empty while the account
    // number is still filled in.
    EXPECT_TRUE(two.fields->surname.empty());
    EXPECT_EQ(two.fields->accountNumber, "555555******4444");

    // Track 3 holds none of the fields: the swipe is reported, with the reason.
    device->setMSRTrackSelection(TrackSelectionRequire3);
    queue().runFor(1.0);
    const CardFieldsResult& three = swipe(card);
    ASSERT_FALSE(three.ok());
    EXPECT_EQ(three.error->message, "swipe has no track 1 or track 2");
}

TEST_F(CardFieldsEndToEnd, AnEncryptedSwipeGivesNoFields) {
    device->enableMSRCrypto(DUKPTkeymanagement, EnableAESEncryption);
    queue().runFor(1.0);
    // Swipes the reader directly, because swipe() would insist on a "fields" event that must not
    // occur here.
    app->events.clear();
    ASSERT_TRUE(reader->swipe(sim::testCards()[0]));
    queue().runFor(1.0);
    EXPECT_EQ(app->events, (Events{"text", "bytes"}));
    EXPECT_TRUE(fieldsOnly->results.empty());
}

}  // namespace
}  // namespace trevano
