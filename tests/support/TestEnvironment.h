#pragma once

// Common set-up for tests: the virtual clock and a phone's machine identifier, so that the facade
// picks the real-sled backend. The test main resets the whole SDK before every test, so this runs
// before the facade singleton exists, whether the test has a process of its own or not.

#include <gtest/gtest.h>

#include "trevano/host/Host.h"

namespace trevano::testing {

inline constexpr const char* kPhoneMachine = "phone12,1";

inline void useTestHost(const char* machine = kPhoneMachine) {
    host::MainQueue::main().useVirtualClock();
    host::Device::setMachineIdentifier(machine);
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override { useTestHost(); }
    host::MainQueue& queue() { return host::MainQueue::main(); }
};

}  // namespace trevano::testing
