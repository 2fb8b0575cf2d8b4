#pragma once

// The real backend against the virtual sled's scan engine, with the decoder started: the fixture
// of the decoder's end-to-end tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestEnvironment.h"
#include "sim/VirtualSled.h"
#include "sim/decoder/ScanEngine.h"
#include "trevano/Trevano.h"
#include "unit/decoder/DecoderRecorder.h"

namespace trevano::testing {

class DecoderOnSled : public HostTest {
protected:
    using Events = std::vector<std::string>;

    // Plugs a sled of `config`, starts the decoder and takes its ready event.
    void start(sim::SledConfig config = {}) {
        sled = std::make_unique<sim::VirtualSled>(config);
        engine = &sled->decoder().emplaceComponent<sim::ScanEngine>();
        device = Trevano::sharedTrevanoDevice();
        device->addTrevanoDelegate(app);
        sled->plug();
        queue().runFor(1.5);
        ASSERT_EQ(device->startDecoderHardware(), ProtocolConnectionStatusConnected);
        queue().runFor(1.0);
        ASSERT_EQ(events(), Events{"decoderReady"});
    }
    // Lets queued writes go out (one every 0.25 s) and the answers come back.
    void settle(double seconds = 1.0) { queue().runFor(seconds); }
    Events events() { return app->take(); }

    std::unique_ptr<sim::VirtualSled> sled;
    sim::ScanEngine* engine = nullptr;
    Trevano* device = nullptr;
    std::shared_ptr<DecoderRecorder> app = std::make_shared<DecoderRecorder>();
};

}  // namespace trevano::testing
