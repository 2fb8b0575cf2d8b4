#pragma once

// The virtual sled: a device-side model of the sled that plugs into the host accessory layer as
// one accessory offering the decoder, MSR and PM protocols. Each protocol has an Endpoint that
// records what the phone writes, frames and paces what the sled sends, and carries a Component
// modelling the device behind it. A sled made with the default configuration has its scan engine,
// card reader and PM controller in place; SledConfig::bare gives one with none.
//
// It plugs into this process's accessory layer by default, or into any other Port, such as a
// host::StreamLinkServer that carries it to a phone at the other end of a byte stream.
//
// Threading: used on the main thread only (the thread that drives host::MainQueue::main()).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sim/Endpoint.h"
#include "sim/Framing.h"
#include "trevano/host/Accessory.h"
#include "trevano/host/MainQueue.h"

namespace trevano::host {
class StreamLinkServer;
}

namespace trevano::sim {

class CardReader;
class PMController;
class ScanEngine;

// The library tells the models apart by the model-number prefix ("SL1", "SL2").
enum class SledModel { First, Second };

const char* defaultModelNumber(SledModel model);  // "SL100", "SL200"
const char* defaultName(SledModel model);         // "Trevano Sled", "Trevano SL200"

enum class SledProtocol { Decoder, MSR, PM };

struct SledConfig {
    SledModel model = SledModel::First;
    std::optional<std::string> name = std::nullopt;         // default: defaultName(model)
    std::optional<std::string> modelNumber = std::nullopt;  // default: defaultModelNumber(model)
    std::string manufacturer = "Trevano Devices";
    std::string serialNumber = "TRV0001234";
    std::string firmwareRevision = "1.6.2";
    std::string hardwareRevision = "2.0";
    // Which of the three protocols are offered; they are listed as decoder, MSR, PM.
    bool offersDecoder = true;
    bool offersMSR = true;
    bool offersPM = true;
    // Further protocol strings, listed after the three (raw endpoints).
    std::vector<std::string> extraProtocols = {};
    // No component behind any protocol: the endpoints only record, and the sled answers nothing
    // until components are set on them. Read at construction.
    bool bare = false;
};

// Where a sled is plugged in: the same two calls as host::AccessoryManager. localPort() is this
// process's accessory layer (host::AccessoryManager::shared()); linkPort() serves the sled over a
// byte stream to a phone elsewhere.
class Port {
public:
    virtual ~Port() = default;
    virtual std::shared_ptr<host::Accessory> attach(host::AccessoryInfo info,
                                                    std::shared_ptr<host::AccessoryLink> link) = 0;
    virtual void detach(const std::shared_ptr<host::Accessory>& accessory) = 0;
    // Ends the connection of the phone the sled is served to, saying `why`, where there is one
    // (the link's); in this process there is none: false, and nothing happens.
    virtual bool dropPhone(const std::string& why) {
        (void)why;
        return false;
    }
};

std::shared_ptr<Port> localPort();
// The sled end of a byte-stream link: a sled plugged in here is served to the phone connected to
// `server`. The server must outlive every sled plugged into it (unplug or destroy them first).
std::shared_ptr<Port> linkPort(host::StreamLinkServer& server);

// What faultNextPackets does to each of the packets it applies to.
enum class PacketFault {
    Drop,     // never delivered
    Corrupt,  // its middle byte (index size / 2) is inverted
    Split,    // delivered as two reads, cut before its middle byte; a 1-byte packet stays whole
};

class VirtualSled {
public:
    explicit VirtualSled(SledConfig config = {});
    ~VirtualSled();  // unplugs
    VirtualSled(const VirtualSled&) = delete;
    VirtualSled& operator=(const VirtualSled&) = delete;

    // Where the next plug() attaches (none: localPort()). A plugged sled is unplugged first.
    void setPort(std::shared_ptr<Port> port);

    // Identity and offered protocols; changes take effect at the next plug.
    SledConfig& config() { return config_; }
    const SledConfig& config() const { return config_; }
    // What the next plug announces (protocol strings with the current vendor prefix).
    host::AccessoryInfo accessoryInfo() const;

    // Attaches a new accessory (a new connection id each time); false if already plugged.
    bool plug();
    // Detaches it: the phone's sessions end, undelivered packets are lost, scheduled unplugs are
    // cancelled. Nothing happens when not plugged.
    void unplug();
    bool isPlugged() const;
    std::shared_ptr<host::Accessory> accessory() const;

    // The firmware revision the phone sees (the plugged accessory's, else the configured one)
    // and whether it frames messages with their length.
    std::string firmwareRevision() const;
    bool sendsMessageLength() const;

    // Packing (firmware 1.2.0+): the decoder and MSR endpoints pack the messages they send
    // several to a packet, starting messages inside packets (sim::packStream), with choices
    // drawn from a generator seeded with `seed`. None: one message per packet, as before.
    void setPacking(std::optional<std::uint32_t> seed);
    bool packs() const { return packing_.has_value(); }

    // The components behind the three protocols when they are the stock ones (none after
    // SledConfig::bare, or once replaced by another kind).
    ScanEngine* scanEngine() const;
    CardReader* cardReader() const;
    PMController* pmController() const;

    Endpoint& decoder() { return *decoder_; }
    Endpoint& msr() { return *msr_; }
    Endpoint& pm() { return *pm_; }
    Endpoint& endpoint(SledProtocol protocol);
    // Any endpoint by its protocol string, extra ones included (those exist once plugged with
    // them); none when unknown.
    Endpoint* endpoint(const std::string& protocolString);

    // ---- Unplug faults (the sled is unplugged as if by hand; plug() again to reconnect). Each
    // does nothing when the sled is not plugged.

    // Unplugs after `count` more packets (on any protocol) have been delivered. Nothing further
    // is delivered after the last of them; the unplug itself runs at the next turn of the main
    // queue, so that the phone reads what it got first.
    void unplugAfterPackets(unsigned count);
    // Unplugs once `seconds` of main-queue time have passed.
    void unplugAfter(double seconds);
    void cancelScheduledUnplug();

    // ---- Packet faults: the next `count` packets the sled sends, on any protocol, suffer
    // `fault`. Calls queue up: drop 2 and then split 1 drop the next two packets and split the
    // third. A packet that an endpoint's own dropPacket takes does not count.
    void faultNextPackets(PacketFault fault, unsigned count);
    std::uint64_t pendingPacketFaults() const;
    void clearPacketFaults();

private:
    friend class Endpoint;
    class Link;

    // Endpoints report delivered packets here (for unplugAfterPackets) and ask whether they
    // may deliver.
    void packetsDelivered(unsigned count);
    bool deliveryHeld() const { return unplugPending_; }
    std::optional<PacketFault> takePacketFault();
    std::uint32_t packingChoice() { return static_cast<std::uint32_t>((*packing_)()); }
    void forEachEndpoint(const std::function<void(Endpoint&)>& f);
    // A phone wrote more than an endpoint's inbox may hold.
    bool dropPhone(const std::string& why);

    SledConfig config_;
    std::unique_ptr<Endpoint> decoder_;
    std::unique_ptr<Endpoint> msr_;
    std::unique_ptr<Endpoint> pm_;
    std::map<std::string, std::unique_ptr<Endpoint>> extras_;
    std::shared_ptr<Port> port_;
    std::shared_ptr<Port> pluggedInto_;
    std::shared_ptr<Link> link_;
    std::shared_ptr<host::Accessory> accessory_;
    std::deque<std::pair<PacketFault, std::uint64_t>> packetFaults_;

    std::optional<std::uint64_t> unplugAtDelivered_;
    std::uint64_t deliveredTotal_ = 0;
    bool unplugPending_ = false;
    std::vector<host::Timer> unplugTimers_;
    std::optional<std::mt19937> packing_;
};

}  // namespace trevano::sim
