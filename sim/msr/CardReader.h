#pragma once

// The virtual sled's magnetic stripe reader: answers the reader commands, keeps its settings and
// produces card swipes, as docs/msr-wire-format.md describes them. It is written from that
// description alone (it shares only the format's constants with the library), so that it checks
// the library's builders and parser rather than mirroring them.
//
//     auto& reader = sled.msr().emplaceComponent<sim::CardReader>();
//     reader.swipe(sim::testCards()[0]);
//
// Threading: main thread only, like every sim component.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/Endpoint.h"
#include "trevano/Bytes.h"

namespace trevano::sim {

// Tracks as bits: track 1 = 1, track 2 = 2, track 3 = 4.
using TrackMask = unsigned;
inline constexpr TrackMask kTrack1 = 1;
inline constexpr TrackMask kTrack2 = 2;
inline constexpr TrackMask kTrack3 = 4;
inline constexpr TrackMask kAllTracks = kTrack1 | kTrack2 | kTrack3;

// A card whose stripe carries test data only. The texts follow ISO/IEC 7813 (tracks 1 and 2) and
// ISO 4909 (track 3), sentinels included, without the longitudinal check character.
struct TestCard {
    std::string number;              // a Luhn-valid test card number
    std::string name = "TEST/CARD";  // track 1 only
    std::string expiry = "2912";     // YYMM
    std::string serviceCode = "101";
    TrackMask tracks = kTrack1 | kTrack2;  // the tracks encoded on the stripe

    std::string track1() const;
    std::string track2() const;
    std::string track3() const;
};

// The card numbers published for testing by the card schemes (Visa, Mastercard, American
// Express, Discover), each on a card with tracks 1, 2 and 3.
const std::vector<TestCard>& testCards();

// Luhn check of a digit string; and the digits with their check digit appended.
bool isLuhnValid(const std::string& number);
std::string withLuhnCheckDigit(const std::string& digits);

class CardReader : public Component {
public:
    // ---- Identity and settings (codes as the format defines them)

    std::string serialNumber = "MSR00012345";
    std::string firmwareVersion = "1.04.2";

    bool readingEnabled() const { return reading_; }
    std::uint8_t trackSelection() const { return trackSelection_; }
    std::uint8_t keyManagement() const { return keyManagement_; }
    std::uint8_t encryption() const { return encryption_; }
    std::uint8_t securityLevel() const;
    // A level set at the factory ('0' to '4') replaces the one that follows the encryption
    // setting; at '4' encryption cannot be turned off. None: back to the encryption's level.
    void setFactorySecurityLevel(std::optional<std::uint8_t> code) { factoryLevel_ = code; }

    // ---- Swipes

    // The message the reader sends for a swipe of `card` whose tracks in `readable` could be
    // read, under the current settings; none when it sends nothing (reading disabled, or the
    // selected tracks were not read).
    std::optional<Bytes> swipeMessage(const TestCard& card, TrackMask readable = kAllTracks);
    // Swipes a card; gives whether the reader sent anything.
    bool swipe(const TestCard& card, TrackMask readable = kAllTracks);
    // Two swipes that reach the phone in one read.
    bool swipeTwiceInOneRead(const TestCard& first, const TestCard& second);

    // ---- Faults

    // The next answer to a read command goes out with its check byte inverted.
    void corruptNextAnswer() { corruptNext_ = true; }
    // The next acknowledgement waits and reaches the phone in one read with the next swipe,
    // in front of it.
    void joinNextAcknowledgementToSwipe() { holdNextAck_ = true; }

    // ---- What happened

    // The messages and acknowledgements sent, in order (swipes and answers unframed); the last
    // kRecordLimit at least (sim/Records.h).
    const std::vector<Bytes>& sent() const { return sent_; }
    // How many were sent in all: sent() is bounded, so its size stops growing on a long run.
    std::size_t sentCount() const { return sentCount_; }
    std::size_t commandsCarriedOut() const { return carriedOut_; }
    std::size_t commandsRefused() const { return refused_; }

    void onSessionClosed() override;
    void onBytes(const std::uint8_t* data, std::size_t size) override;

private:
    void handleFrame(const Bytes& frame);
    void acknowledge(bool accepted);
    void answer(std::uint8_t op, const std::string& value);
    bool sendMessage(const Bytes& message);
    Bytes encryptedBlock(TrackMask tracks, const std::string& clear);
    void recordSent(const Bytes& message);

    bool reading_ = true;
    std::uint8_t trackSelection_ = '0';
    std::uint8_t keyManagement_ = '0';
    std::uint8_t encryption_ = '0';
    std::optional<std::uint8_t> factoryLevel_;

    bool corruptNext_ = false;
    bool holdNextAck_ = false;
    std::optional<Bytes> heldAck_;

    std::uint32_t swipes_ = 0;
    std::vector<Bytes> sent_;
    std::size_t sentCount_ = 0;
    std::size_t carriedOut_ = 0;
    std::size_t refused_ = 0;
};

}  // namespace trevano::sim
