// Power-management processor throughput: packets per second and cost per read, for reads of
// 16 B to 64 KiB, with one delegate registered; each figure beside a memcpy of the same bytes
// (x_memcpy), with the allocations per read and per packet.

#include <cstdint>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "processors/PMDataProcessor.h"

namespace {

using namespace trevano;

class Counter : public TrevanoDelegate<Counter> {
public:
    void pmBatteryVoltage(float v) override { sum += static_cast<std::uint64_t>(v); }
    void pmChargeStatus(ChargeStatus s) override { sum += static_cast<std::uint64_t>(s); }
    void scanKeyAction(ScanKeyState s) override { sum += static_cast<std::uint64_t>(s); }
    void stateHID(HIDState s) override { sum += static_cast<std::uint64_t>(s); }
    void responseBatteryInformationFromNotification(const solvaniBatteryDetailInfo& i) override {
        sum += i.percentage;
    }
    void responseHIDTimeout(long t) override { sum += static_cast<std::uint64_t>(t); }
    void pmMfgBlockData(MfgBlockData& b) override { sum += b.serialNumber[0]; }
    std::uint64_t sum = 0;
};

// What the sled typically sends: voltage and charge-status answers, scan-key reports, HID state.
const std::vector<Bytes> kEveryday{
    {0x04, 0x03, 0x02, 0x6D, 0x8A},
    {0x04, 0x01, 0x02, 0x02, 0xF7},
    {0x03, 0x12, 0x01, 0xEA},
    {0x04, 0x11, 0x00, 0x01, 0xEA},
};

// Adds the larger records: smart-battery detail, HID setting record, manufacturing block.
std::vector<Bytes> everyCode() {
    std::vector<Bytes> packets = kEveryday;
    packets.push_back(
        {0x0D, 0x41, 0x01, 0x00, 0x50, 0x09, 0x60, 0x0B, 0xB8, 0x00, 0xFA, 0x0F, 0xA0, 0x8C});
    Bytes record{0x12, 0xA1};
    record.resize(19, 0x00);
    packets.push_back(record);
    Bytes block{0x46, 0xB7};
    block.resize(71, 0x41);
    packets.push_back(block);
    return packets;
}

// Packets in turn until the next one would not fit in `size` bytes.
Bytes makeRead(std::size_t size, const std::vector<Bytes>& packets, std::size_t& count) {
    Bytes read;
    read.reserve(size);
    count = 0;
    for (std::size_t i = 0;; ++i) {
        const Bytes& p = packets[i % packets.size()];
        if (read.size() + p.size() > size) break;
        read.insert(read.end(), p.begin(), p.end());
        ++count;
    }
    return read;
}

void run(benchmark::State& state, const std::vector<Bytes>& packets) {
    auto counter = std::make_shared<Counter>();
    const DelegateList delegates{std::make_shared<WeakZeroingDelegateNode>(counter)};
    std::size_t count = 0;
    const Bytes read = makeRead(static_cast<std::size_t>(state.range(0)), packets, count);
    PMDataProcessor& pm = *PMDataProcessor::sharedPMDataProcessor();
    const double seconds = bench::runTimed(state, [&] {
        pm.processesData(read, delegates);
        benchmark::DoNotOptimize(counter->sum);
    });
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * read.size()));
    state.counters["Mpackets/s"] = static_cast<double>(count) / seconds / 1e6;
    bench::reportPerMessage(state, static_cast<double>(count));
    bench::reportMemcpy(state, seconds, read);
}

void BM_PMReadEveryday(benchmark::State& state) {
    run(state, kEveryday);
}
void BM_PMReadEveryCode(benchmark::State& state) {
    static const std::vector<Bytes> packets = everyCode();
    run(state, packets);
}

void BM_PMReadPerPacket(benchmark::State& state) {
    // One packet per read, as the sled delivers answers.
    auto counter = std::make_shared<Counter>();
    const DelegateList delegates{std::make_shared<WeakZeroingDelegateNode>(counter)};
    PMDataProcessor& pm = *PMDataProcessor::sharedPMDataProcessor();
    std::size_t i = 0;
    const double seconds = bench::runTimed(state, [&] {
        pm.processesData(kEveryday[i++ & 3], delegates);
        benchmark::DoNotOptimize(counter->sum);
    });
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    bench::reportPerMessage(state, 1);
    bench::reportMemcpy(state, seconds, kEveryday[0]);
}

BENCHMARK(BM_PMReadEveryday)->RangeMultiplier(4)->Range(16, 64 << 10);
BENCHMARK(BM_PMReadEveryCode)->RangeMultiplier(4)->Range(16, 64 << 10);
BENCHMARK(BM_PMReadPerPacket);

}  // namespace
