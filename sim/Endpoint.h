#pragma once

// The sled's side of one protocol: what the phone wrote, what the sled sends back, and the
// component (decoder engine, card reader, PM controller) that models the device behind it.
//
// Threading: an endpoint is used on the main thread only, like the phone side of the host layer.
// Bytes the phone writes arrive synchronously inside its write; packets the sled sends go out one
// per turn of the main queue.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/Records.h"
#include "trevano/Bytes.h"
#include "trevano/host/MainQueue.h"

namespace trevano::sim {

class Endpoint;
class VirtualSled;

// A device model behind one protocol. Set on an endpoint with Endpoint::setComponent.
class Component {
public:
    virtual ~Component() = default;

    // The phone opened or closed its session on this protocol (closing includes an unplug).
    virtual void onSessionOpened() {}
    virtual void onSessionClosed() {}
    // Bytes the phone wrote, in order. One write may arrive in several pieces; the unconsumed
    // bytes so far are also in endpoint().inbox().
    virtual void onBytes(const std::uint8_t* data, std::size_t size) = 0;

    // The endpoint this component is set on; only valid while it is set.
    Endpoint& endpoint() const { return *endpoint_; }

private:
    friend class Endpoint;
    Endpoint* endpoint_ = nullptr;
};

enum class Framing {
    SledPackets,  // decoder and MSR: header byte, length (firmware 1.2.0+), message bytes
    Raw,          // PM and extra protocols: bytes go out as given
};

class Endpoint {
public:
    Endpoint(VirtualSled& sled, std::string protocolString, Framing framing);
    ~Endpoint();
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    VirtualSled& sled() const { return sled_; }
    const std::string& protocolString() const { return protocol_; }
    Framing framing() const { return framing_; }
    bool isSessionOpen() const { return sessionOpen_; }

    // ---- What the phone wrote

    // The bytes written on this protocol, and the pieces as they arrived, since construction or
    // the last clearTranscript (unplugging keeps them). Both are bounded (sim/Records.h): the
    // transcript keeps at least the last kTranscriptLimit bytes, the pieces at least the last
    // kRecordLimit pieces; transcriptDropped() counts the bytes that have left the front.
    const Bytes& transcript() const { return transcript_; }
    const std::vector<Bytes>& pieces() const { return pieces_; }
    std::uint64_t transcriptDropped() const { return transcriptDropped_; }
    void clearTranscript();
    // Bytes of the current session that the component has not consumed yet. At most
    // kInboxLimit once a piece has been handled: past it, what waits is dropped with one log line,
    // and so is the phone of a link (the sled itself stays plugged).
    const Bytes& inbox() const { return inbox_; }
    void consume(std::size_t count);

    // Replaces the component (none: only the transcript records). If a session is open, the
    // new component hears onSessionOpened at once.
    Component* setComponent(std::unique_ptr<Component> component);
    Component* component() const { return component_.get(); }
    template <class T, class... Args>
    T& emplaceComponent(Args&&... args) {
        auto owned = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *owned;
        setComponent(std::move(owned));
        return ref;
    }

    // ---- What the sled sends

    // Each packet reaches the phone as its own read: the first at once, each following one at a
    // later turn of the main queue, in order. All three give false, and send nothing, when the
    // phone has no session open on this protocol or a message is too long for 15 packets
    // (maxMessageSize). On a Raw endpoint a message is sent as it is, as one read.
    bool sendMessage(const Bytes& message);
    // Several messages; with firmware 1.2.0+ consecutive short ones share packets. While the
    // sled packs (VirtualSled::setPacking), messages sent within kPackingWindow of the first
    // one waiting go out together at its end, packed (packStream).
    bool sendMessages(const std::vector<Bytes>& messages);
    static constexpr double kPackingWindow = 0.02;
    // Bytes exactly as given, as one packet (counts as one for the faults below).
    bool sendRaw(const Bytes& bytes);

    // Packets (and pieces of split reads) not delivered yet; messages waiting to be packed
    // count as one.
    std::size_t pendingReads() const { return outbox_.size() + (toPack_.empty() ? 0 : 1); }
    // Packets handed to the phone since construction.
    std::uint64_t packetsDelivered() const { return delivered_; }

    // ---- Faults; each applies once. Packets are counted from the next one sent (nth = 1).

    // The nth packet is never delivered.
    void dropPacket(unsigned nth = 1);
    // Byte `index` of the nth packet is XORed with `mask` (nothing if the packet is shorter).
    void corruptPacket(std::size_t index, std::uint8_t mask, unsigned nth = 1);
    // The next `count` packets (count >= 2) reach the phone as one read, delivered once the
    // last of them has been sent. Smaller counts cancel a pending join.
    void joinNextPackets(unsigned count);
    // The next read is delivered as two reads, cut before byte `offset`; an offset of 0 or at
    // or beyond the read's end leaves it whole.
    void splitNextRead(std::size_t offset);
    void clearFaults();

private:
    friend class VirtualSled;

    struct Read {
        Bytes bytes;
        unsigned packets;         // whole packets this read completes (0 for the head of a split)
        bool faultsDone;          // a split tail: goes out as it is
        std::size_t splitAt = 0;  // cut before this byte (a sled-wide split fault); 0: whole
    };

    // Called by the sled on link events and when it is plugged and unplugged.
    void setProtocolString(std::string protocol) { protocol_ = std::move(protocol); }
    void handleSessionOpened();
    void handleSessionClosed();
    void handleReceived(const std::uint8_t* data, std::size_t size);
    void resetDelivery();
    void pump();

    bool enqueue(std::vector<Bytes> packets);
    void sendPacked();
    bool takeRead(Read& read);

    VirtualSled& sled_;
    std::string protocol_;
    Framing framing_;
    bool sessionOpen_ = false;
    Bytes transcript_;
    std::uint64_t transcriptDropped_ = 0;
    std::vector<Bytes> pieces_;
    Bytes inbox_;
    std::unique_ptr<Component> component_;

    std::deque<Read> outbox_;
    bool stepPending_ = false;
    host::Timer step_;
    std::uint64_t enqueued_ = 0;
    std::uint64_t delivered_ = 0;

    std::set<std::uint64_t> drops_;
    std::multimap<std::uint64_t, std::pair<std::size_t, std::uint8_t>> corruptions_;
    unsigned joinCount_ = 0;
    std::size_t splitAt_ = 0;
    std::vector<Bytes> toPack_;  // messages waiting to go out packed
    host::Timer packTimer_;
};

}  // namespace trevano::sim
