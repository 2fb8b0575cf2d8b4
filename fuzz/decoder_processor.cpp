// Arbitrary reads into the decoder processor, with delegates registered and the pass-through
// flag set or clear, in either framing. Small inputs are also searched the plain way and the
// items compared, so a wrong item order is a finding too.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../tests/unit/decoder/DecoderRecorder.h"
#include "../tests/unit/decoder/ReferenceItems.h"
#include "processors/DecoderDataProcessor.h"
#include "trevano/host/Log.h"

namespace {

using namespace trevano;

// Reads every byte it is given, so that a bad buffer shows under the sanitizers.
class Toucher : public testing::DecoderRecorder {
public:
    explicit Toucher(DecoderDataProcessor* processor) : processor_(processor) {}
    void decoderPassThroughReturnData(const Bytes& v) override {
        testing::DecoderRecorder::decoderPassThroughReturnData(v);
        // Ask for the next one from inside the callback.
        processor_->setPassThroughBreturn(!v.empty() && (v[0] & 1));
    }
    void decoderBarcodeReceived(const Barcode& b) override {
        events.push_back("record:" + std::to_string(b.symbology) + ":" + b.text + ":" +
                         text(b.data));
    }
    std::size_t checksum() const {
        std::size_t sum = 0;
        for (const std::string& e : events) {
            for (char c : e) sum += static_cast<unsigned char>(c);
        }
        return sum;
    }

private:
    DecoderDataProcessor* processor_;
};

bool older = false;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    host::Log::setSink([](const std::string&) {});
    DataProcessor::setFirmwareRevisionSource([] { return std::string(older ? "1.1.9" : "1.6.2"); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::uint8_t flags = input.ConsumeIntegral<std::uint8_t>();
    older = flags & 1;

    DecoderDataProcessor processor;
    processor.setPassThroughBreturn(flags & 2);
    auto first = std::make_shared<Toucher>(&processor);
    auto second = std::make_shared<Toucher>(&processor);
    DelegateList delegates{std::make_shared<WeakZeroingDelegateNode>(first)};
    if (flags & 4) delegates.push_back(std::make_shared<WeakZeroingDelegateNode>(second));

    const Bytes all = input.ConsumeRemainingBytes<std::uint8_t>();
    // The search on its own, against the plain search.
    if (all.size() <= 512) {
        std::vector<std::pair<std::string, int>> table;
        for (const CommandName_Type& entry : processor.CommandName_TypeQueue()) {
            table.emplace_back(entry.ns, entry.rt);
        }
        std::vector<test::ReferenceItem> expected;
        if (!test::referenceItems(all, table, expected)) expected.clear();
        processor.BuildCommandResponse(all);
        const auto& got = processor.ingoingCommandQueue();
        if (got.size() != expected.size()) std::abort();
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (got[i].rt != expected[i].kind || got[i].nd != expected[i].bytes) std::abort();
        }
        processor.ingoingCommandQueue().clear();
    }

    // The same bytes as a stream of reads; the read sizes come from the flags byte.
    const std::size_t step = 1 + (flags >> 3) * 37;
    for (std::size_t at = 0; at < all.size(); at += step) {
        const std::size_t end = std::min(all.size(), at + step);
        processor.processesData(Bytes(all.begin() + static_cast<std::ptrdiff_t>(at),
                                      all.begin() + static_cast<std::ptrdiff_t>(end)),
                                delegates);
    }
    // And as one read.
    processor.processesData(all, delegates);
    volatile std::size_t sink = first->checksum() + second->checksum();
    (void)sink;
    return 0;
}
