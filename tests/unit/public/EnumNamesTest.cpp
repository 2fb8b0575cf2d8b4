/*
 * Checks the text that the toString overloads give for the SDK's enumerations, and the numbers
 * behind the symbology list. One test compares chosen enumerators and out-of-range casts with
 * literal text; the other pins a few symbology values and then walks the whole range through
 * toString.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "trevano/CardFields.h"
#include "trevano/DTutilities.h"
#include "trevano/Query.h"
#include "trevano/ReconnectResult.h"
#include "trevano/RequestType.h"
#include "trevano/SledState.h"
#include "trevano/TrevanoEvents.h"
#include "trevano/Types.h"

namespace trevano {
namespace {

TEST(EnumNamesTest, EachEnumeratorIsNamedAsTheHeaderSpellsItAndOthersAreUnknown) {
    // Both halves are std::string, so the loop below compares text and not addresses. The casts at
    // the end try numbers without an enumerator, negative ones included, which must come back as
    // "unknown (N)". The row for count works out its number, so a new callback does not break it.
    const std::pair<std::string, std::string> cases[] = {
        {toString(ProtocolConnectionUnableToConnectNOProtocal),
         "ProtocolConnectionUnableToConnectNOProtocal"},
        {toString(SymbologyAll), "SymbologyAll"},
        {toString(SymbologyQRCodeAndMicroQRCode), "SymbologyQRCodeAndMicroQRCode"},
        {toString(SymbologyUndefined), "SymbologyUndefined"},
        {toString(FWUpgradeAborted), "FWUpgradeAborted"},
        {toString(SOLVANI), "SOLVANI"},
        {toString(GS1EmulationdOff), "GS1EmulationdOff"},
        {toString(ProtocolCloseReasonSessionEnded), "ProtocolCloseReasonSessionEnded"},
        {toString(RequestUnansweredReasonAnswerUnusable), "RequestUnansweredReasonAnswerUnusable"},
        {toString(ChannelNotBackReasonNotReady), "ChannelNotBackReasonNotReady"},
        {toString(ReopenChannelsJoined), "ReopenChannelsJoined"},
        {toString(CardFieldCheckCharacter), "CardFieldCheckCharacter"},
        {toString(AccountNumberFull), "AccountNumberFull"},
        {toString(VersionCompareSame), "VersionCompareSame"},
        {toString(RequestTypeMSRFrimwareVersion), "RequestTypeMSRFrimwareVersion"},
        {toString(RequestTypeUndefined), "RequestTypeUndefined"},
        {toString(QueryOutcome::Value), "Value"},
        {toString(QueryOutcome::Cancelled), "Cancelled"},
        {toString(ChannelState::Closed), "Closed"},
        {toString(ChannelState::Closing), "Closing"},
        {toString(EventCallback::trevanoConnected), "trevanoConnected"},
        {toString(EventCallback::sledReconnected), "sledReconnected"},
        {toString(EventCallback::upFirmware), "upFirmware"},
        {toString(static_cast<BatteryStatus>(42)), "unknown (42)"},
        {toString(static_cast<RequestType>(-1)), "unknown (-1)"},
        {toString(static_cast<QueryOutcome>(4)), "unknown (4)"},
        {toString(static_cast<ChannelState>(-2)), "unknown (-2)"},
        {toString(EventCallback::count),
         "unknown (" + std::to_string(static_cast<unsigned>(EventCallback::count)) + ")"},
    };
    for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);
}

TEST(EnumNamesTest, TheImplicitlyNumberedSymbologiesKeepTheirValues) {
    // The list gives each value explicitly; a slip there would move every later symbology.
    EXPECT_EQ(SymbologyChinaPost, 5);
    // These anchors are spread over the range, so the first one that fails shows roughly where a
    // value slipped.
    EXPECT_EQ(SymbologyCode11, 10);
    EXPECT_EQ(SymbologyEAN13WithExtendedCouponCode, 20);
    EXPECT_EQ(SymbologyPDF417, 40);
    EXPECT_EQ(SymbologyUndefined, 55);
    std::set<std::string> names;
    for (int v = SymbologyAll; v <= SymbologyUndefined; ++v) {
        const std::string n = toString(static_cast<Symbology>(v));
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: a gap in the names would give "unknown (N)" and fail.
        EXPECT_EQ(n.rfind("Symbology", 0), 0u) << v << ": " << n;
        names.insert(n);
    }
    // The values 0 to 55 make 56 names; two symbologies sharing one name would leave fewer in the
    // set.
    EXPECT_EQ(names.size(), 56u);
}

}  // namespace
}  // namespace trevano
