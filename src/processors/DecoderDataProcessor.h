#pragma once

// Turns what the scan engine sends on the decoder channel into delegate callbacks: barcodes in
// the message-header frame, answers to menu commands (the mnemonic echoed with its value, ended
// by ACK) and the answer to a pass-through (recognised by the answer to its marker query).
// Answers are recognised by their mnemonic, never paired with the request that asked for them.
//
// Each barcode is reported once more, after its data callbacks, through decoderBarcodeReceived:
// with the Symbology of the header's code byte and the main queue's time of the read. Only when
// a delegate takes that callback is the record built and the clock read.
//
// A sub-command the engine refused (echoed with NAK or ENQ instead of ACK) is reported through
// settingRefused, by mnemonic, and cut out before the answers are searched.
//
// Answers that cannot be read are dropped without a callback: a value shorter than its reading
// needs (one character for a switch or an enumeration, four for the good-read pitch, one byte
// for a symbology code). Integer and text readings take the whole value, so an empty value reads
// as 0 or as empty text. Text handed to callbacks is UTF-8: ASCII passes unchanged, valid UTF-8
// sequences are kept, any other byte becomes U+FFFD; the raw-data callbacks always get the bytes.
//
// Threading: processesData runs on the main thread; the pass-through flag may be set from another
// thread (it is atomic). Everything else is main-thread only.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "processors/DataProcessor.h"
#include "processors/MnemonicSearch.h"
#include "processors/NestedReads.h"

namespace trevano {

// One item found in a message: a barcode (kind RequestTypeDecoderDecode, nd the barcode data) or
// an answer (nd the mnemonic and the value, without the ACK).
struct ComResTypeData {
    RequestType rt;
    Bytes nd;
    std::size_t mnemonicLength = 0;  // where the value starts in nd

    std::span<const std::uint8_t> value() const {
        return std::span<const std::uint8_t>(nd).subspan(std::min(mnemonicLength, nd.size()));
    }
};

class DecoderDataProcessor : public DataProcessor {
public:
    // The process-wide instance, made on first use.
    static DecoderDataProcessor* sharedDecoderDataProcessor();

    // A processor of its own (tests, benchmarks, fuzzing); the library uses the shared one.
    DecoderDataProcessor();
    ~DecoderDataProcessor() override;

    // One read of the decoder channel. Dropped at once when there is no delegate.
    void processesData(const Bytes& data, const DelegateList& delegates) override;

    // The pass-through flag: while set, the next pass-through answer is delivered.
    void setPassThroughBreturn(bool bReturn) { passThroughReturn_.store(bReturn); }
    bool PassThroughReturn() const { return passThroughReturn_.load(); }

    // Fills the mnemonic table in its search order; appends one entry (up to kMaxCommandNames
    // entries; further ones are ignored).
    static constexpr std::size_t kMaxCommandNames = 4096;
    void initComName_TypeQueue();
    void initComName_TypeQueue(const std::string& nsCommandStr, RequestType type);
    const std::vector<CommandName_Type>& CommandName_TypeQueue() const { return commandNames_; }

    // The items of the message being processed (or last processed), in the order found.
    std::vector<ComResTypeData>& ingoingCommandQueue();

    // Where SUBDATA first occurs in data: (location, length); (0, 0) when it does not, when
    // SUBDATA is empty or when data is absent.
    struct Range {
        std::size_t location = 0;
        std::size_t length = 0;
        bool operator==(const Range&) const = default;
    };
    static Range HasData(const Bytes* data, std::span<const std::uint8_t> SUBDATA);

    // Whether the message is a pass-through answer; delivers it when the flag is set.
    bool parsePassThrough(const IncomingMessage& message, const DelegateList& toDelegateList);
    // Finds the items in the bytes and appends them to ingoingCommandQueue. A barcode frame
    // whose data is shorter than declared (or whose length is negative) drops the whole input:
    // nothing is appended.
    void BuildCommandResponse(std::span<const std::uint8_t> CommandData);
    void parseCommandResponse(const IncomingMessage& message);

    // Sends the callback of one item to the delegates.
    static void deliverItem(const ComResTypeData& item, const DelegateList& delegates);

private:
    // The settings a read's messages refused, for the read's one log line.
    struct Refusals {
        std::size_t count = 0;
        std::array<std::string, 3> first;  // the first names, for the line
        void add(const std::string& name) {
            if (count < first.size()) first[count] = name;
            ++count;
        }
        void log() const;
    };
    // One whole message of a read.
    // `arrival` is the read's time on the main queue's clock once a barcode record needed it.
    // `buffers`: where callbacks' bytes, texts and records are put together.
    void handleMessage(std::span<const std::uint8_t> message, const DelegateSnapshot& delegates,
                       ReadBuffers& buffers, double& arrival, Refusals& refusals);
    // parsePassThrough over bytes; `delivered` is the buffer the answer is put together in.
    bool passThrough(std::span<const std::uint8_t> bytes, const DelegateSnapshot& delegates,
                     Bytes& delivered);
    // `buffers`: where a callback's bytes and text are put together.
    static void deliverItem(RequestType rt, std::span<const std::uint8_t> nd,
                            std::size_t mnemonicLength, const DelegateSnapshot& delegates,
                            ReadBuffers& buffers);

    std::vector<ComResTypeData> ingoing_;
    bool ingoingStale_ = false;  // processesData keeps its items in *last_ until asked
    std::vector<CommandName_Type> commandNames_;
    std::atomic<bool> passThroughReturn_{false};
    decoder::MnemonicSearch search_;  // search state, reused from message to message
    // The items of the message being handled, by how deep in callbacks it is handled; last_ is
    // the last message's.
    NestedReads<decoder::FoundItems> found_;
    decoder::FoundItems* last_ = nullptr;
    std::string logLine_;  // the per-read log line, put together here
};

}  // namespace trevano
