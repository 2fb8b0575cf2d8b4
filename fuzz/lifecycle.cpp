// Walks the real backend through a sled's life against the virtual sled, on the virtual clock.
// Input: bit 0 of the first byte says whether the sled is attached before anyone listens; then
// each pair of bytes is one step (an operation and its details, with the time that passes after
// it). tests/support/LifecycleScenario.h says what is checked. A broken invariant aborts with
// its description.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/LifecycleScenario.h"
#include "trevano/host/Host.h"
#include "trevano/host/Log.h"
#include "trevano_testing/ResetForTesting.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace trevano;
    if (size == 0 || size > 2049) return 0;  // at most 1024 steps keep each run short
    testing::resetForTesting();
    host::MainQueue::main().useVirtualClock();
    host::Device::setMachineIdentifier("phone12,1");  // a phone: the real backend
    host::Log::setSink([](const std::string&) {});
    {
        testing::LifecycleScenario walk(
            [](const std::string& what) {
                std::fprintf(stderr, "lifecycle invariant broken: %s\n", what.c_str());
                std::abort();
            },
            (data[0] & 1) != 0);
        for (std::size_t i = 1; i + 1 < size; i += 2) walk.step(data[i], data[i + 1]);
        walk.finish();
    }
    testing::resetForTesting();
    return 0;
}
