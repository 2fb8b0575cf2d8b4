#pragma once

// A bare accessory for unit tests of the channel and the connection lifecycle: it offers the
// protocols it is given and records what the phone writes, with the queue time of each write.
// End-to-end tests use the virtual sled (sim/) instead.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "trevano/ProtocolStrings.h"
#include "trevano/host/Host.h"

namespace trevano::testing {

class RecordingLink : public host::AccessoryLink {
public:
    struct Write {
        std::string protocol;
        Bytes bytes;
        double time;
    };
    std::vector<Write> writes;
    std::vector<std::string> opened;
    std::vector<std::string> closed;

    void sessionOpened(const std::string& protocol) override { opened.push_back(protocol); }
    void sessionClosed(const std::string& protocol) override { closed.push_back(protocol); }
    void received(const std::string& protocol, const std::uint8_t* data,
                  std::size_t size) override {
        const double now = host::MainQueue::main().now();
        // Pieces of one write arrive back to back at the same time; keep them as one write.
        if (!writes.empty() && writes.back().protocol == protocol && writes.back().time == now &&
            joinPieces) {
            writes.back().bytes.insert(writes.back().bytes.end(), data, data + size);
            return;
        }
        writes.push_back({protocol, Bytes(data, data + size), now});
    }
    bool joinPieces = true;
};

inline host::AccessoryInfo sledInfo(const std::string& firmware = "1.6.2",
                                    const std::string& name = "Trevano Sled",
                                    const std::string& model = "SL100") {
    host::AccessoryInfo info;
    info.name = name;
    info.manufacturer = "Trevano Devices";
    info.modelNumber = model;
    info.serialNumber = "TRV0001234";
    info.firmwareRevision = firmware;
    info.hardwareRevision = "2.0";
    info.protocolStrings = {decoderProtocolString(), msrProtocolString(), pmProtocolString()};
    return info;
}

struct FakeSled {
    std::shared_ptr<RecordingLink> link = std::make_shared<RecordingLink>();
    std::shared_ptr<host::Accessory> accessory;

    explicit FakeSled(host::AccessoryInfo info = sledInfo()) {
        accessory = host::AccessoryManager::shared().attach(std::move(info), link);
    }
    void unplug() { host::AccessoryManager::shared().detach(accessory); }
};

}  // namespace trevano::testing
