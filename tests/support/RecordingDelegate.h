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
        events.push_back("rawBarcode:" + std::string(data.begin(), data.end()));
    }
    void pmBatteryVoltage(float voltage) override {
        events.push_back("voltage:" + std::to_string(voltage));
    }

    std::size_t count(const std::string& event) const {
        std::size_t n = 0;
        for (const auto& e : events) n += (e == event);
        return n;
    }
};

}  // namespace trevano::testing
