#pragma once

// The PM controller's boot loader: in update mode it takes a firmware image packet by packet,
// checks each one and answers with a firmware event.
//
//   phone                               boot loader
//   04 10 01 00 EB  (update mode on) -> 6 ready for the first packet  (9 when the battery is low)
//   packet 1 .. packet N             -> 2 accepted, or 3 refused (the phone sends it again)
//   after packet N                   -> 2, then 5 finished; update mode ends, the image is kept
//   04 10 07 00 E5  (update mode off)   leaves update mode, drops a partial image
//
// A packet is  0B 10 04 00 E5 | index | count | address lo hi | length lo hi | payload | check.
// The first model takes addressed sections: the main code at 8000 in packets of 512 bytes, other
// sections in packets of 128, each section ending with a shorter packet (possibly empty), and the
// vector area (start above FF80) as one packet whose check byte is EC. A section packet's check
// byte makes payload + length + the section's start address + index + the section's packet
// count add up to 0 modulo 256; the boot loader learns the section's packet count from the check
// byte of its first packet and holds the rest of the section to it. The second model takes one
// byte stream: address 0, check byte 0, 512 bytes in every packet but the last.
//
// Written from the packet description, not from the library's cutter: it is the check of it.
//
// Threading: main thread only, like the rest of the virtual sled.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "trevano/Bytes.h"

namespace trevano::sim {

class BootLoader {
public:
    enum class Layout {
        Sections,  // first model: addressed sections of a text image
        Stream,    // second model: the bytes of a signed binary image, in order
    };
    // Sends one firmware event to the phone.
    using Answer = std::function<void(std::uint8_t event)>;

    static constexpr std::uint8_t kAccepted = 2;
    static constexpr std::uint8_t kRefused = 3;
    static constexpr std::uint8_t kFinished = 5;
    static constexpr std::uint8_t kReady = 6;
    static constexpr std::uint8_t kBatteryTooLow = 9;

    explicit BootLoader(Answer answer) : answer_(std::move(answer)) {}

    // ---- What the PM controller hands over

    // Update mode on: starts a new image (also when one is in progress) and asks for packet 1,
    // unless the battery is too low, which is reported instead.
    void enable(Layout layout);
    void disable();
    // A firmware packet; ignored outside update mode.
    void packet(const Bytes& packet);
    // The phone's session ended: an image in progress is lost; update mode stays on until the
    // phone switches it again.
    void sessionClosed();

    // ---- Behaviour (scriptable)

    // Refuses update mode with event 9 while set.
    void setBatteryTooLow(bool low) { batteryTooLow_ = low; }
    // Refuses the packet with this index (as on the wire, from 1) the next `times` times it
    // arrives, however good it is; 0 takes the refusal back.
    void refusePacket(unsigned index, unsigned times = 1);
    // While false the boot loader still takes packets but sends no event at all (a sled that
    // hangs).
    void setAnswering(bool answering) { answering_ = answering; }

    // ---- What happened

    bool isUpdateMode() const { return updateMode_; }
    unsigned packetsAccepted() const { return accepted_; }
    unsigned packetsRefused() const { return refused_; }
    // Why the last packet was refused ("index", "checksum", ...); empty before any refusal.
    const std::string& lastRefusal() const { return lastRefusal_; }
    unsigned imagesCompleted() const { return completed_; }

    // The image of the last completed update (none before one completes): for sections the byte
    // at each address written, gaps in the vector area as the phone filled them; for a stream
    // the bytes in order.
    bool hasImage() const { return image_.has_value(); }
    std::optional<Layout> imageLayout() const;
    const std::map<std::uint32_t, std::uint8_t>& memory() const;
    const Bytes& stream() const;
    // Whether the last completed image is `file`: for a stream its bytes exactly; for sections
    // every byte of the text image at its address, and nothing else but FF filling.
    bool holds(const Bytes& file) const;
    // The firmware revision that the last completed image declares: the version text of a
    // binary image's header (ver 1, type "m"), padding trimmed; none otherwise.
    std::optional<std::string> imageRevision() const;

    // The bytes of a TI-TXT text at their addresses, read strictly: an address line of four
    // digits first, then lines of two-digit bytes separated by spaces, "q" alone on the last
    // line; none for any other text.
    static std::optional<std::map<std::uint32_t, std::uint8_t>> readTextImage(const Bytes& text);

private:
    struct Image {
        Layout layout = Layout::Sections;
        std::map<std::uint32_t, std::uint8_t> memory;
        Bytes stream;
    };
    // The section whose packets are arriving.
    struct Section {
        std::uint32_t start = 0;
        std::uint32_t next = 0;  // address the next packet must have
        unsigned size = 0;       // bytes per full packet
        unsigned packets = 0;    // as the first packet's check byte declares
        unsigned received = 0;
    };

    void answer(std::uint8_t event) const;
    void refuse(const char* reason);
    // Checks a packet against the image so far; empty when it is good.
    const char* check(const Bytes& p);
    void take(const Bytes& p);

    Answer answer_;
    bool batteryTooLow_ = false;
    bool answering_ = true;
    std::map<unsigned, unsigned> refusals_;

    bool updateMode_ = false;
    Layout layout_ = Layout::Sections;
    unsigned expectedIndex_ = 1;
    unsigned count_ = 0;
    std::optional<Section> section_;
    bool vectorTaken_ = false;
    Image receiving_;
    std::optional<Image> image_;

    unsigned accepted_ = 0;
    unsigned refused_ = 0;
    unsigned completed_ = 0;
    std::string lastRefusal_;
};

}  // namespace trevano::sim
