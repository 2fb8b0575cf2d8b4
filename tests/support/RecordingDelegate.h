/*
 * Each overridden callback turns its arguments into one line of text and appends it to a single
 * vector, so the order of the lines is the order of arrival. Tests then compare the vector as a
 * whole, count exact lines or pick them out by prefix. A changed text format therefore breaks the
 * expectations that spell it out.
 */
#pragma once

// A delegate that records the events it receives as text ("decoderReady", "barcode:1234", ...).

#include <string>
#include <vector>

#include "trevano/TrevanoEvents.h"

namespace trevano::testing {

class RecordingDelegate : public TrevanoDelegate<RecordingDelegate> {
public:
    std::vector<std::string> events;

    void trevanoConnected() override { events.emplace_back("trevanoConnected"); }
    void trevanoDisconnected() override { events.emplace_back("trevanoDisconnected"); }
    void decoderReady() override { events.emplace_back("decoderReady"); }
    void msrReady() override { events.emplace_back("msrReady"); }
    void pmReady() override { events.emplace_back("pmReady"); }
    void decoderDataReceived(const std::string& barcode) override {
        events.push_back("barcode:" + barcode);
    }
    void decoderRawDataReceived(const Bytes& data) override {
        // The bytes are copied one for one, so a zero byte stays in the text instead of ending it.
        events.push_back("rawBarcode:" + std::string(data.begin(), data.end()));
    }
    void pmBatteryVoltage(float voltage) override {
        // std::to_string prints a float with six decimals, so 3.9f is recorded as
        // "voltage:3.900000".
        events.push_back("voltage:" + std::to_string(voltage));
    }
    // "closed:msr:3", "unanswered:35:0", "refused:decoder:BEPLVL": the protocol by the last part
    // of its string, the reasons and kinds by number.
    void protocolClosed(const std::string& protocol, ProtocolCloseReason reason) override {
        events.push_back("closed:" + shortName(protocol) + ":" + std::to_string(reason));
    }
    void requestUnanswered(RequestType request, RequestUnansweredReason reason) override {
        events.push_back("unanswered:" + std::to_string(request) + ":" + std::to_string(reason));
    }
    void settingRefused(const std::string& protocol, const std::string& setting) override {
        events.push_back("refused:" + shortName(protocol) + ":" + setting);
    }

    static std::string shortName(const std::string& protocol) {
        const std::size_t dot = protocol.rfind('.');
        // "a.b.msr" gives "msr"; a string without a dot is returned whole.
        return dot == std::string::npos ? protocol : protocol.substr(dot + 1);
    }

    std::size_t count(const std::string& event) const {
        std::size_t n = 0;
        // The comparison adds 1 or 0, and only the full text counts: "voltage:" doesn't match
        // "voltage:3.900000".
        for (const auto& e : events) n += (e == event);
        return n;
    }
    // The events that start with `prefix`, in order.
    std::vector<std::string> starting(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const auto& e : events) {
            // Searching backwards from position 0 can match only at the start of the text. An
            // empty prefix matches every event.
            if (e.rfind(prefix, 0) == 0) found.push_back(e);
        }
        return found;
    }
};

}  // namespace trevano::testing
