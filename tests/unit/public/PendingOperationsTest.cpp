#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>

#include "TestEnvironment.h"
#include "backend/PendingOperations.h"
#include "emulator/TrevanoEmulator.h"
#include "real/TrevanoReal.h"
#include "trevano/host/Log.h"

namespace trevano {
namespace {

using testing::HostTest;

// A backend that has built nothing.
class BareBackend final : public PendingOperations {};

// Arguments for any parameter list of the operation list.
template <class T>
T sample() {
    if constexpr (std::is_same_v<T, std::string>) {
        return "p";
    } else if constexpr (std::is_arithmetic_v<T>) {
        // For bool this gives true, for a float 7.0, so numeric arguments are non-zero too.
        return T(7);
    } else {
        // Other types are value-initialised: an enum becomes zero, a pointer null, and a type that
        // cannot be built from empty braces fails to compile.
        return T{};
    }
}
template <class Signature>
struct Samples;
template <class Result, class... Params>
struct Samples<Result(Params...)> {
    // Decaying drops const and references, so the tuple owns its values: for (const std::string&,
    // bool) it holds "p" and true.
    static auto make() { return std::make_tuple(sample<std::decay_t<Params>>()...); }
};

// Whether a result could be read as the operation having done its work.
template <class T>
bool claimsSuccess(const T& result) {
    if constexpr (std::is_same_v<T, ProtocolConnectionStatus>) {
        return result != ProtocolConnectionStatusUnableToConnect;
    } else if constexpr (std::is_same_v<T, ChargeStatus>) {
        return result != ChargeStatusUndefined;
    } else if constexpr (std::is_same_v<T, BatteryStatus>) {
        return result != BatteryStatusUndefined;
    } else if constexpr (std::is_same_v<T, TriggerKeyStatus>) {
        return result != TriggerKeyStatusToggleFeatureUnsupported;
    } else if constexpr (std::is_same_v<T, ReopenChannelsStatus>) {
        return result != ReopenChannelsUnavailable;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return !result.empty();
    } else {
        // A status enum without a branch of its own also compiles here and is judged only by being
        // non-zero, so a new status type needs its own comparison above.
        return static_cast<bool>(result);  // bool, optional record, channel
    }
}

// Calls every backend operation of the list twice on `backend`; gives the names of those whose
// result claims success.
std::set<std::string> callEveryOperationTwice(TrevanoProtocol& backend) {
    // Each expansion is a generic lambda because `if constexpr` discards a branch only inside a
    // template; otherwise the void operations would fail to compile in claimsSuccess. Both calls
    // share one argument tuple and pass its elements as lvalues, which lets them bind to non-const
    // reference parameters.
    std::set<std::string> succeeded;
#define TREVANO_CALL_TWICE(kind, result, name, params, args, neutral)                  \
    TREVANO_PP_IF(TREVANO_OP_ON_BACKEND(kind))                                         \
    ([&]<class Result>() {                                                             \
        auto arguments = Samples<result params>::make();                               \
        for (int i = 0; i < 2; ++i) {                                                  \
            auto call = [&](auto&... a) {                                              \
                return backend.TREVANO_OP_BACKEND_NAME(kind, name)(a...);              \
            };                                                                         \
            if constexpr (std::is_void_v<Result>) {                                    \
                std::apply(call, arguments);                                           \
            } else if (claimsSuccess(std::apply(call, arguments))) {                   \
                succeeded.insert(TREVANO_PP_STR(TREVANO_OP_BACKEND_NAME(kind, name))); \
            }                                                                          \
        }                                                                              \
    }.template operator()<result>();)
    TREVANO_OPERATIONS(TREVANO_CALL_TWICE)
#undef TREVANO_CALL_TWICE
    return succeeded;
}

// Compares whole lines, so a name that is merely the start of a longer one is not counted for it.
std::size_t linesEqualTo(const host::LogCapture& log, const std::string& line) {
    std::size_t n = 0;
    for (const std::string& l : log.lines()) n += (l == line);
    return n;
}

std::set<std::string> backendNames() {
    std::set<std::string> names;
#define TREVANO_BACKEND_NAME_OF(kind, result, name, params, args, neutral) \
    TREVANO_PP_IF(TREVANO_OP_ON_BACKEND(kind))                             \
    (names.insert(TREVANO_PP_STR(TREVANO_OP_BACKEND_NAME(kind, name)));)
    TREVANO_OPERATIONS(TREVANO_BACKEND_NAME_OF)
#undef TREVANO_BACKEND_NAME_OF
    return names;
}

TEST_F(HostTest, EveryPendingOperationSaysSoOnceAndClaimsNoSuccess) {
    BareBackend backend;
    host::LogCapture log;
    EXPECT_TRUE(callEveryOperationTwice(backend).empty());

    const std::set<std::string> names = backendNames();
    // Two overloads called twice make four calls but one expected line. With the total equal to
    // the number of names and one line for each name, no other log line can have slipped in.
    EXPECT_EQ(log.lines().size(), names.size());  // once per name, overloads included
    for (const std::string& name : names) {
        EXPECT_EQ(linesEqualTo(log, "not implemented yet: " + name), 1u) << name;
    }
}

TEST_F(HostTest, EachBackendInstanceSaysItOnce) {
    host::LogCapture log;
    BareBackend first;
    BareBackend second;
    first.connectProtocol_("p");
    first.connectProtocol_("p");
    second.connectProtocol_("p");
    // Three calls give two lines, so the note of what was already said belongs to each object and
    // is not shared between them.
    EXPECT_EQ(linesEqualTo(log, "not implemented yet: connectProtocol_"), 2u);
}

TEST_F(HostTest, TheRealBackendHasNothingPending) {
    TrevanoReal real;
    host::LogCapture log;
    // An image that cannot be found gives a default header here, whereas the emulator answers the
    // same call with nullopt.
    EXPECT_EQ(real.getfwHeader_("/no/such/image"), SledFirmwareHeader{});
    real.enableUpdateFirmware_();
    real.updatefirmware_(Bytes{1, 2});
    real.startUpgradefirmware_("/no/such/image");
    real.disableUpdateFirmware_();
    EXPECT_EQ(real.getSDKshortVersion_(), "3.03.1399");
    real.disconnectProtocol_(decoderProtocolString());
    EXPECT_EQ(log.count("not implemented yet"), 0u);
}

TEST_F(HostTest, TheEmulatorHasNothingPending) {
    TrevanoEmulator emulator;
    host::LogCapture log;
    EXPECT_EQ(emulator.getTrevanoName_(), "Ostrel2");
    EXPECT_EQ(emulator.startDecoderHardware_(), ProtocolConnectionStatusConnected);
    EXPECT_EQ(emulator.connectProtocol_(decoderProtocolString()),
              ProtocolConnectionStatusConnected);
    // Asked only after both the start and the connection have reported Connected.
    EXPECT_TRUE(emulator.isDecoderRunning_());
    emulator.lowBatteryShutoff();
    EXPECT_EQ(emulator.getfwHeader_("/no/such/image"), std::nullopt);
    EXPECT_EQ(log.count("not implemented yet"), 0u);
}

}  // namespace
}  // namespace trevano
