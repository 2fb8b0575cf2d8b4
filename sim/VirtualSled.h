#pragma once

// The virtual sled: a device-side model of the sled that plugs into the host accessory layer as
// one accessory offering the decoder, MSR and PM protocols. Each protocol has an Endpoint that
// records what the phone writes, frames and paces what the sled sends, and carries a Component
// modelling the device behind it.
//
// Threading: used on the main thread only (the thread that drives host::MainQueue::main()).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/Endpoint.h"
#include "sim/Framing.h"
#include "trevano/host/Accessory.h"
#include "trevano/host/MainQueue.h"

namespace trevano::sim {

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
};

class VirtualSled {
public:
    explicit VirtualSled(SledConfig config = {});
    ~VirtualSled();  // unplugs
    VirtualSled(const VirtualSled&) = delete;
    VirtualSled& operator=(const VirtualSled&) = delete;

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

private:
    friend class Endpoint;
    class Link;

    // Endpoints report delivered packets here (for unplugAfterPackets) and ask whether they
    // may deliver.
    void packetsDelivered(unsigned count);
    bool deliveryHeld() const { return unplugPending_; }
    void forEachEndpoint(const std::function<void(Endpoint&)>& f);

    SledConfig config_;
    std::unique_ptr<Endpoint> decoder_;
    std::unique_ptr<Endpoint> msr_;
    std::unique_ptr<Endpoint> pm_;
    std::map<std::string, std::unique_ptr<Endpoint>> extras_;
    std::shared_ptr<Link> link_;
    std::shared_ptr<host::Accessory> accessory_;

    std::optional<std::uint64_t> unplugAtDelivered_;
    std::uint64_t deliveredTotal_ = 0;
    bool unplugPending_ = false;
    std::vector<host::MainQueue::TimerId> unplugTimers_;
};

}  // namespace trevano::sim
