/*
 * Turns each backend operation in the shared list into an override that logs the call and then
 * answers with a canned value. A generated override passes its name and arguments to recorded(),
 * which builds the argument text through appendArgument() and str(), stores it with record(), and
 * picks the answer from the result type at compile time. The underscore-suffixed property
 * accessors are written by hand, keep plain state and bypass the log, so reading or setting a
 * property adds no entry.
 */
#pragma once

// A backend that records every operation called on it (name and simple arguments), for testing the
// facade's forwarding. Results are fixed values that differ from every backend's defaults.

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "trevano/TrevanoOperations.h"
#include "trevano/backend/TrevanoProtocol.h"

namespace trevano::testing {

class RecordingBackend : public TrevanoProtocol {
public:
    // Names in call order. Entry i here belongs with entry i of arguments, so a test that clears
    // one vector must clear the other.
    std::vector<std::string> calls;
    // The arguments of each call as text, joined by ","; records, buffers, delegates and
    // notifications are left out.
    std::vector<std::string> arguments;
    // Returned by operations whose result is an optional header. It is public, so a test can
    // replace or empty it before the call.
    std::optional<SledFirmwareHeader> header_ = SledFirmwareHeader{1, 2, "v", "t", "d", "h"};

    // The only place that appends to the log; it pushes to both vectors, even when args is empty,
    // to keep their indexes aligned.
    void record(const char* name, std::string args) {
        calls.emplace_back(name);
        arguments.push_back(std::move(args));
    }
    static std::string str(bool v) { return v ? "true" : "false"; }
    static std::string str(const std::string& v) { return v; }
    // std::to_string prints six decimals, so 0.5 is logged as "0.500000" and expected texts must
    // be written that way.
    static std::string str(double v) { return std::to_string(v); }
    static std::string str(long v) { return std::to_string(v); }
    static std::string str(int v) { return std::to_string(v); }

// The string logged is the backend name of the operation, which is also the name of the override,
// not necessarily the bare name in the list.
#define TREVANO_RECORDING_OPERATION(kind, result, name, params, args, neutral)      \
    TREVANO_PP_IF(TREVANO_OP_ON_BACKEND(kind))                                      \
    (result TREVANO_OP_BACKEND_NAME(kind, name) params override {                   \
        return recorded<result>(TREVANO_PP_STR(TREVANO_OP_BACKEND_NAME(kind, name)) \
                                    TREVANO_PP_COMMA_ARGS args);                    \
    })
    TREVANO_OPERATIONS(TREVANO_RECORDING_OPERATION)
#undef TREVANO_RECORDING_OPERATION

    std::shared_ptr<DelegateList> list_ = std::make_shared<DelegateList>();
    // Null until a test or the code under test sets it, as are the two pointers below; only the
    // delegate list starts with an object.
    std::shared_ptr<ProtocolControllerMap> map_;
    std::shared_ptr<BatteryStatusAdapter> adapter_;
    std::shared_ptr<UpgradefirmwareManager> manager_;
    bool suppress_ = false;
    bool pending_ = false;
    bool debugFlag_ = false;
    double swipe_ = 0;

    // Shares ownership of the same list, so changes made through the returned pointer show up
    // here.
    std::shared_ptr<DelegateList> delegateNodeArray_() override {
        return list_;
    }
    void setDelegateNodeArray_(std::shared_ptr<DelegateList> l) override {
        list_ = std::move(l);
    }
    std::shared_ptr<ProtocolControllerMap> protocolControllers_() override {
        return map_;
    }
    void setProtocolControllers_(std::shared_ptr<ProtocolControllerMap> m) override {
        map_ = std::move(m);
    }
    bool suppressConnectionEvents_() override {
        return suppress_;
    }
    void setSuppressConnectionEvents_(bool s) override {
        suppress_ = s;
    }
    std::shared_ptr<BatteryStatusAdapter> batteryStatusAdapter_() override {
        return adapter_;
    }
    void setBatteryStatusAdapter_(std::shared_ptr<BatteryStatusAdapter> a) override {
        adapter_ = std::move(a);
    }
    std::shared_ptr<UpgradefirmwareManager> upgradefirmware_() override {
        return manager_;
    }
    void setUpgradefirmware_(std::shared_ptr<UpgradefirmwareManager> m) override {
        manager_ = std::move(m);
    }
    bool pendingMSRShutdown_() override {
        return pending_;
    }
    void setPendingMSRShutdown_(bool p) override {
        pending_ = p;
    }
    double msrLastSwipeTime_() override {
        return swipe_;
    }
    void setMsrLastSwipeTime_(double t) override {
        swipe_ = t;
    }
    bool enableDebug_() override {
        return debugFlag_;
    }
    void setEnableDebug_(bool e) override {
        debugFlag_ = e;
    }

private:
    // Matches exact types only: an argument of another type, such as float, is silently left out
    // of the text.
    template <class T>
    static constexpr bool kRecordable =
        std::is_same_v<T, bool> || std::is_same_v<T, int> || std::is_same_v<T, long> ||
        std::is_same_v<T, double> || std::is_same_v<T, std::string> || std::is_enum_v<T>;

    // Appends one argument if it is recordable. For true, "x" and 3 the text grows from "true" to
    // "true,x" to "true,x,3"; a skipped argument leaves no gap or comma.
    template <class T>
    static void appendArgument(std::string& out, bool& first, const T& value) {
        if constexpr (kRecordable<T>) {
            // The flag, not out.empty(), decides on the comma, because a leading empty string is
            // still an argument: "" then 5 gives ",5".
            if (!first) out += ",";
            first = false;
            // Enums are logged as their integer value, not their enumerator's name.
            if constexpr (std::is_enum_v<T>) {
                out += str(static_cast<int>(value));
            } else {
                out += str(value);
            }
        }
    }

    // Records the call and gives this backend's fixed result for the type.
    template <class Result, class... Args>
    Result recorded(const char* name, const Args&... args) {
        std::string text;
        // Stays unread when the operation has no arguments, hence the attribute. The fold below
        // runs left to right, which keeps the arguments in order.
        [[maybe_unused]] bool first = true;
        (appendArgument(text, first, args), ...);
        record(name, std::move(text));
        if constexpr (std::is_same_v<Result, std::string>) {
            // Echoing the name lets a test see which operation's result came back.
            return name;
        } else if constexpr (std::is_same_v<Result, bool>) {
            return true;
        } else if constexpr (std::is_same_v<Result, ProtocolConnectionStatus>) {
            return ProtocolConnectionStatusAlreadyConnected;
        } else if constexpr (std::is_same_v<Result, ChargeStatus>) {
            return ChargeStatusCharging;
        } else if constexpr (std::is_same_v<Result, BatteryStatus>) {
            return BatteryStatus2Of4Bars;
        } else if constexpr (std::is_same_v<Result, TriggerKeyStatus>) {
            return TriggerKeyStatusDisabled;
        } else if constexpr (std::is_same_v<Result, ReopenChannelsStatus>) {
            return ReopenChannelsJoined;
        } else if constexpr (std::is_same_v<Result, std::optional<SledFirmwareHeader>>) {
            return header_;
        } else if constexpr (std::is_same_v<Result, std::shared_ptr<ProtocolController>>) {
            return nullptr;
        } else if constexpr (std::is_same_v<Result, std::optional<SledIdentity>>) {
            // The name goes in the first field, so an identity can also be traced to its
            // operation.
            return SledIdentity{name, "", "", "", "", ""};
        } else if constexpr (std::is_same_v<Result, ChannelState>) {
            return ChannelState::Closing;
        } else if constexpr (std::is_same_v<Result, BatteryState>) {
            BatteryState state;
            state.percent = 42;
            return state;
        } else {
            // Depends on Result, so it fires only when an operation with an unhandled result type
            // is instantiated; void operations pass and return nothing.
            static_assert(std::is_void_v<Result>, "give the new result type a fixed value");
        }
    }
};

}  // namespace trevano::testing
