/*
 * Assembles a virtual sled from its endpoints and components, and plugs it into a Port as an
 * accessory. What the phone does arrives at the Link, which looks up the endpoint by protocol
 * string and passes the event on. plug() and unplug() replace the accessory, link and port
 * together, so nothing from one connection carries over to the next. Endpoints report delivered
 * packets and take queued packet faults here, which lets one count or one fault queue span all
 * protocols.
 */
#include "sim/VirtualSled.h"

#include <algorithm>

#include "sim/decoder/ScanEngine.h"
#include "sim/msr/CardReader.h"
#include "sim/pm/PMController.h"
#include "trevano/ProtocolStrings.h"
#include "trevano/host/StreamLink.h"
#include "trevano_devtools/StreamLinkServer.h"

namespace trevano::sim {

const char* defaultModelNumber(SledModel model) {
    return model == SledModel::Second ? "SL200" : "SL100";
}

const char* defaultName(SledModel model) {
    return model == SledModel::Second ? "Trevano SL200" : "Trevano Sled";
}

namespace {

// Has no state, so localPort() can hand the same object to all sleds. dropPhone keeps the base
// answer, false.
class LocalPort : public Port {
public:
    std::shared_ptr<host::Accessory> attach(host::AccessoryInfo info,
                                            std::shared_ptr<host::AccessoryLink> link) override {
        return host::AccessoryManager::shared().attach(std::move(info), std::move(link));
    }
    void detach(const std::shared_ptr<host::Accessory>& accessory) override {
        host::AccessoryManager::shared().detach(accessory);
    }
};

// Keeps only a reference to the server, and detaches through the same server it attached to.
class ServerPort : public Port {
public:
    explicit ServerPort(host::StreamLinkServer& server) : server_(server) {}
    std::shared_ptr<host::Accessory> attach(host::AccessoryInfo info,
                                            std::shared_ptr<host::AccessoryLink> link) override {
        return server_.attach(std::move(info), std::move(link));
    }
    void detach(const std::shared_ptr<host::Accessory>& accessory) override {
        server_.detach(accessory);
    }
    bool dropPhone(const std::string& why) override {
        server_.dropConnection(why);
        return true;
    }

private:
    host::StreamLinkServer& server_;
};

}  // namespace

std::shared_ptr<Port> localPort() {
    static const std::shared_ptr<Port> port = std::make_shared<LocalPort>();
    return port;
}

std::shared_ptr<Port> linkPort(host::StreamLinkServer& server) {
    return std::make_shared<ServerPort>(server);
}

// The host keeps the link while the accessory is attached; it forgets the sled on unplug, so a
// stale accessory can never reach a sled that has moved on or gone.
class VirtualSled::Link : public host::AccessoryLink {
public:
    explicit Link(VirtualSled* owner) : sled(owner) {}

    void sessionOpened(const std::string& protocol) override {
        if (Endpoint* e = find(protocol)) e->handleSessionOpened();
    }
    void sessionClosed(const std::string& protocol) override {
        if (Endpoint* e = find(protocol)) e->handleSessionClosed();
    }
    void received(const std::string& protocol, const std::uint8_t* data,
                  std::size_t size) override {
        if (Endpoint* e = find(protocol)) e->handleReceived(data, size);
    }

    // Not owned. unplug() sets it to null, since the host may still hold the link after the sled
    // is gone.
    VirtualSled* sled;

private:
    // Null once unplugged, and for a protocol string no endpoint has; the callers then ignore the
    // event.
    Endpoint* find(const std::string& protocol) const {
        return sled ? sled->endpoint(protocol) : nullptr;
    }
};

// The decoder and MSR endpoints frame their messages as sled packets, while PM bytes go out raw.
// `bare` is read only here, so changing it later through config() has no effect.
VirtualSled::VirtualSled(SledConfig config)
    : config_(std::move(config)),
      decoder_(std::make_unique<Endpoint>(*this, decoderProtocolString(), Framing::SledPackets)),
      msr_(std::make_unique<Endpoint>(*this, msrProtocolString(), Framing::SledPackets)),
      pm_(std::make_unique<Endpoint>(*this, pmProtocolString(), Framing::Raw)) {
    if (config_.bare) return;
    decoder_->emplaceComponent<ScanEngine>();
    msr_->emplaceComponent<CardReader>();
    pm_->emplaceComponent<PMController>();
}

VirtualSled::~VirtualSled() {
    // Must run while the endpoints still exist, because unplugging tells each of them that its
    // session closed.
    unplug();
}

// Unplugs first, though unplug() detaches through pluggedInto_ and not port_, so the sled is never
// left attached to a port other than the one set.
void VirtualSled::setPort(std::shared_ptr<Port> port) {
    unplug();
    port_ = std::move(port);
}

// Null when the decoder has no component or one of another kind; the two accessors below work
// alike.
ScanEngine* VirtualSled::scanEngine() const {
    return dynamic_cast<ScanEngine*>(decoder_->component());
}

CardReader* VirtualSled::cardReader() const {
    return dynamic_cast<CardReader*>(msr_->component());
}

PMController* VirtualSled::pmController() const {
    return dynamic_cast<PMController*>(pm_->component());
}

host::AccessoryInfo VirtualSled::accessoryInfo() const {
    host::AccessoryInfo info;
    info.name = config_.name.value_or(defaultName(config_.model));
    info.manufacturer = config_.manufacturer;
    info.modelNumber = config_.modelNumber.value_or(defaultModelNumber(config_.model));
    info.serialNumber = config_.serialNumber;
    info.firmwareRevision = config_.firmwareRevision;
    info.hardwareRevision = config_.hardwareRevision;
    auto& protocols = info.protocolStrings;
    if (config_.offersDecoder) protocols.push_back(decoderProtocolString());
    if (config_.offersMSR) protocols.push_back(msrProtocolString());
    if (config_.offersPM) protocols.push_back(pmProtocolString());
    for (const std::string& extra : config_.extraProtocols) {
        // Repeated strings are listed once. An extra that equals the string of a protocol not
        // offered is still listed, and is then served by that protocol's own endpoint.
        if (std::find(protocols.begin(), protocols.end(), extra) == protocols.end()) {
            protocols.push_back(extra);
        }
    }
    return info;
}

bool VirtualSled::plug() {
    if (isPlugged()) return false;
    unplug();  // tidies up after an accessory that the host detached by itself
    // The strings may have changed since the last plug. They are set before the loop below, which
    // looks endpoints up by them to find the extras that need one.
    decoder_->setProtocolString(decoderProtocolString());
    msr_->setProtocolString(msrProtocolString());
    pm_->setProtocolString(pmProtocolString());
    host::AccessoryInfo info = accessoryInfo();
    for (const std::string& protocol : info.protocolStrings) {
        if (endpoint(protocol) == nullptr) {
            // Extra endpoints stay in the map after an unplug, so a later plug with the same
            // string finds the same endpoint and what it holds.
            extras_.emplace(protocol, std::make_unique<Endpoint>(*this, protocol, Framing::Raw));
        }
    }
    // Each plug needs a new link, because unplug() cuts the old one off for good.
    link_ = std::make_shared<Link>(this);
    // Remembered apart from port_, so that unplug() detaches from the port that attached this
    // accessory.
    pluggedInto_ = port_ ? port_ : localPort();
    accessory_ = pluggedInto_->attach(std::move(info), link_);
    return true;
}

void VirtualSled::unplug() {
    if (!accessory_) return;
    // A schedule made for this connection must not unplug the next one.
    unplugTimers_.clear();
    unplugAtDelivered_.reset();
    unplugPending_ = false;

    // The members are emptied before detach(), which calls back into the sled as sessions close.
    // isPlugged() is false by then, and a nested unplug() returns at once.
    const auto accessory = std::move(accessory_);
    accessory_.reset();
    const auto port = std::move(pluggedInto_);
    pluggedInto_.reset();
    port->detach(accessory);  // the link hears the sessions close
    // Only after detach(), or the session closings would find no sled and be lost.
    if (link_) link_->sled = nullptr;
    link_.reset();
    // In case the host had detached the accessory before the link could tell us.
    forEachEndpoint([](Endpoint& e) {
        e.handleSessionClosed();
        e.resetDelivery();
    });
}

bool VirtualSled::dropPhone(const std::string& why) {
    return pluggedInto_ && pluggedInto_->dropPhone(why);
}

bool VirtualSled::isPlugged() const {
    // The accessory can be set but disconnected, when the host has detached it by itself; plug()
    // then cleans up before attaching again.
    return accessory_ && accessory_->isConnected();
}

std::shared_ptr<host::Accessory> VirtualSled::accessory() const {
    return accessory_;
}

std::string VirtualSled::firmwareRevision() const {
    // Edits to the configuration while plugged must not change the framing under a phone that was
    // told the earlier revision.
    return accessory_ ? accessory_->firmwareRevision() : config_.firmwareRevision;
}

bool VirtualSled::sendsMessageLength() const {
    // The sim:: is needed, as the member of the same name hides the free function.
    return sim::sendsMessageLength(firmwareRevision());
}

Endpoint& VirtualSled::endpoint(SledProtocol protocol) {
    switch (protocol) {
        case SledProtocol::Decoder:
            return *decoder_;
        case SledProtocol::MSR:
            return *msr_;
        case SledProtocol::PM:
            break;
    }
    return *pm_;
}

Endpoint* VirtualSled::endpoint(const std::string& protocolString) {
    for (Endpoint* e : {decoder_.get(), msr_.get(), pm_.get()}) {
        if (e->protocolString() == protocolString) return e;
    }
    auto it = extras_.find(protocolString);
    return it == extras_.end() ? nullptr : it->second.get();
}

void VirtualSled::forEachEndpoint(const std::function<void(Endpoint&)>& f) {
    f(*decoder_);
    f(*msr_);
    f(*pm_);
    for (auto& [protocol, e] : extras_) f(*e);
}

// ---- Unplug faults

void VirtualSled::unplugAfterPackets(unsigned count) {
    if (!isPlugged()) return;
    // An absolute mark, which replaces any earlier one: with 40 delivered so far, a count of 3
    // sets 43.
    unplugAtDelivered_ = deliveredTotal_ + count;
    // Makes a count of 0 take effect now instead of at the next delivery.
    packetsDelivered(0);
}

void VirtualSled::unplugAfter(double seconds) {
    if (!isPlugged()) return;
    // Several timers can be pending; the first to fire unplugs and thereby drops the others.
    unplugTimers_.push_back(host::MainQueue::main().after(seconds, [this] { unplug(); }));
}

void VirtualSled::cancelScheduledUnplug() {
    unplugTimers_.clear();
    unplugAtDelivered_.reset();
    if (unplugPending_) {
        // Lowered before pump(), since endpoints ask deliveryHeld() whether they may deliver. They
        // were held back, so each needs a push to go on.
        unplugPending_ = false;
        forEachEndpoint([](Endpoint& e) { e.pump(); });
    }
}

void VirtualSled::packetsDelivered(unsigned count) {
    deliveredTotal_ += count;
    if (!unplugAtDelivered_ || deliveredTotal_ < *unplugAtDelivered_) return;
    unplugAtDelivered_.reset();
    unplugPending_ = true;  // holds every endpoint's next read
    // Deferred to the queue, because this is called while an endpoint is still delivering, and the
    // phone has yet to read what it was given.
    unplugTimers_.push_back(host::MainQueue::main().after(0.0, [this] { unplug(); }));
}

}  // namespace trevano::sim

namespace trevano::sim {

// ---- Packet faults

void VirtualSled::faultNextPackets(PacketFault fault, unsigned count) {
    // An entry with count 0 must not enter the queue: takePacketFault() decrements before it
    // compares, so the unsigned count would wrap to a huge number.
    if (count == 0) return;
    // Merges only with the last entry, which keeps the order of the calls: drop 2, split 1, drop 1
    // stays three entries.
    if (!packetFaults_.empty() && packetFaults_.back().first == fault) {
        packetFaults_.back().second += count;
    } else {
        packetFaults_.emplace_back(fault, count);
    }
}

std::uint64_t VirtualSled::pendingPacketFaults() const {
    std::uint64_t total = 0;
    for (const auto& [fault, count] : packetFaults_) total += count;
    return total;
}

void VirtualSled::clearPacketFaults() {
    packetFaults_.clear();
}

void VirtualSled::setPacking(std::optional<std::uint32_t> seed) {
    packing_.reset();
    // Seeds a fresh generator, so setting the same seed again restarts the same sequence of
    // choices.
    if (seed) packing_.emplace(*seed);
}

// Uses up one packet's worth of the oldest entry. An entry leaves the queue when its count reaches
// 0, so the front always has at least one left.
std::optional<PacketFault> VirtualSled::takePacketFault() {
    if (packetFaults_.empty()) return std::nullopt;
    const PacketFault fault = packetFaults_.front().first;
    if (--packetFaults_.front().second == 0) packetFaults_.pop_front();
    return fault;
}

}  // namespace trevano::sim
