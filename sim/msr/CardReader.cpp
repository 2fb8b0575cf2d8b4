/*
 * Plays the card reader's side of the link: it parses command bytes, keeps the settings they
 * change, and builds the messages a card swipe would send. Incoming bytes are cut into frames, and
 * each frame ends in an acknowledgement or in an answer carrying a value. A swipe takes the track
 * texts of a test card, filters them by the track selection, then sends them clear or scrambled
 * according to the encryption setting. So commands handled earlier decide what a later swipe looks
 * like. The swipe counter feeds both the scrambling and the key serial number, and an
 * acknowledgement can be held back to travel with the next swipe.
 */
#include "sim/msr/CardReader.h"

#include <algorithm>

#include "formats/MSRFormat.h"
#include "sim/VirtualSled.h"

namespace trevano::sim {

namespace {

std::uint8_t xorOf(const std::uint8_t* data, std::size_t size) {
    std::uint8_t check = 0;
    for (std::size_t i = 0; i < size; ++i) check ^= data[i];
    return check;
}

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

}  // namespace

// ---- Cards
// ---------------------------------------------------------------------------------------

std::string TestCard::track1() const {
    // Starting from a std::string makes every + a concatenation; two plain character codes would
    // be added as numbers.
    return std::string(1, msr::kTrack1Start) + static_cast<char>(msr::kTrack1FormatB) + number +
           static_cast<char>(msr::kTrack1FieldSeparator) + name +
           static_cast<char>(msr::kTrack1FieldSeparator) + expiry + serviceCode + "0000000000000" +
           static_cast<char>(msr::kTrackEnd);
}

std::string TestCard::track2() const {
    return std::string(1, msr::kTrack2Start) + number +
           static_cast<char>(msr::kTrack2FieldSeparator) + expiry + serviceCode + "00000000" +
           static_cast<char>(msr::kTrackEnd);
}

std::string TestCard::track3() const {
    // Format code 01, number, then country, currency and amount fields of the test stripe.
    return std::string(1, msr::kTrack3Start) + "01" + number +
           static_cast<char>(msr::kTrack2FieldSeparator) + "840840200000010000000000" + expiry +
           static_cast<char>(msr::kTrackEnd);
}

const std::vector<TestCard>& testCards() {
    // Built on the first call and kept for the rest of the program, so references to the cards
    // stay valid.
    static const std::vector<TestCard> cards = {
        {"4111111111111111", "TEST/VISA", "2912", "101", kAllTracks},
        {"5555555555554444", "TEST/MASTERCARD", "3006", "201", kAllTracks},
        {"378282246310005", "TEST/AMEX", "2803", "101", kAllTracks},
        {"6011111111111117", "TEST/DISCOVER", "3111", "101", kAllTracks},
    };
    return cards;
}

// Walks from the right and doubles every second digit, starting with the one before the check
// digit. For 4111111111111111 the eight plain digits give 8 and the doubled ones 7 * 2 + 8 = 22;
// the sum 30 is a multiple of 10, so it passes.
bool isLuhnValid(const std::string& number) {
    if (number.size() < 2) return false;
    int sum = 0;
    bool doubled = false;
    for (auto it = number.rbegin(); it != number.rend(); ++it) {
        if (*it < '0' || *it > '9') return false;
        int digit = *it - '0';
        // Taking 9 off a two-digit product equals adding its digits: 8 becomes 16, then 7.
        if (doubled) digit = digit * 2 > 9 ? digit * 2 - 9 : digit * 2;
        sum += digit;
        doubled = !doubled;
    }
    return sum % 10 == 0;
}

// The last digit is never doubled, so exactly one of the ten candidates completes the sum:
// "7992739871" gets a 3. Empty text comes back unchanged too, since a lone check digit is too
// short to pass.
std::string withLuhnCheckDigit(const std::string& digits) {
    for (char check = '0'; check <= '9'; ++check) {
        if (isLuhnValid(digits + check)) return digits + check;
    }
    return digits;  // not digits
}

// ---- Settings
// ------------------------------------------------------------------------------------

std::uint8_t CardReader::securityLevel() const {
    if (factoryLevel_) return *factoryLevel_;
    return encryption_ == msr::kEncryptionOff ? msr::kSecurityLevelClear
                                              : msr::kSecurityLevelEncrypted;
}

// ---- Commands
// ------------------------------------------------------------------------------------

void CardReader::onSessionClosed() {
    // A held acknowledgement belongs to the session whose command caused it; kept, it would go out
    // in front of a swipe in the next one.
    heldAck_.reset();
}

// Parses the whole inbox rather than just the new bytes, because a command may arrive in pieces.
// An incomplete command is left unconsumed and parsed again from its lead-in on the next call.
void CardReader::onBytes(const std::uint8_t* /*data*/, std::size_t /*size*/) {
    const Bytes& in = endpoint().inbox();
    std::size_t position = 0;
    bool stray = false;         // bytes that begin no command
    bool afterRefused = false;  // the rest of a refused header belongs to its refusal
    while (position < in.size()) {
        if (in[position] != msr::kCommandLead) {
            stray = stray || !afterRefused;
            ++position;
            continue;
        }
        afterRefused = false;
        // A run of stray bytes gets one refusal, sent before the command behind it is handled, so
        // replies keep the order of the input.
        if (stray) {
            acknowledge(false);
            stray = false;
        }
        if (in.size() - position < msr::kCommandHeaderSize) break;  // wait for the rest
        const std::size_t arguments = in[position + 2];
        // Checked before waiting for the arguments; otherwise a bad count would leave the reader
        // waiting for bytes that may never come.
        if (arguments > msr::kMaxCommandArguments) {
            acknowledge(false);
            ++position;  // not a command: look for the next lead-in
            afterRefused = true;
            continue;
        }
        // The extra byte is the check byte, so a command with two arguments is the header plus
        // three bytes.
        const std::size_t size = msr::kCommandHeaderSize + arguments + 1;
        if (in.size() - position < size) break;
        const Bytes frame(in.begin() + static_cast<std::ptrdiff_t>(position),
                          in.begin() + static_cast<std::ptrdiff_t>(position + size));
        position += size;
        handleFrame(frame);
    }
    if (stray) acknowledge(false);
    // Drops handled commands and refused bytes alike, so none of them is answered twice.
    endpoint().consume(position);
}

// Every accepted case returns; every failed condition breaks out to the single refusal at the end,
// before any setting has changed.
void CardReader::handleFrame(const Bytes& frame) {
    const std::uint8_t op = frame[1];
    const std::size_t arguments = frame[2];
    const std::uint8_t* argument = frame.data() + msr::kCommandHeaderSize;
    if (xorOf(frame.data(), frame.size() - 1) != frame.back()) {
        acknowledge(false);
        return;
    }
    switch (op) {
        case msr::kOpEnableReading:
        case msr::kOpDisableReading:
            if (arguments != 0) break;
            reading_ = op == msr::kOpEnableReading;
            acknowledge(true);
            return;
        case msr::kOpSetTrackSelection:
            // swipeMessage subtracts the first code from this setting, so a code below the range
            // must never be stored.
            if (arguments != 1 || argument[0] < msr::kTrackSelectionCodeFirst ||
                argument[0] > msr::kTrackSelectionCodeLast) {
                break;
            }
            trackSelection_ = argument[0];
            acknowledge(true);
            return;
        case msr::kOpSetEncryption: {
            if (arguments != 2) break;
            const std::uint8_t key = argument[0];
            const std::uint8_t cipher = argument[1];
            if (key != msr::kKeyFixed && key != msr::kKeyDUKPT) break;
            if (cipher != msr::kEncryptionOff && cipher != msr::kEncryptionTDES &&
                cipher != msr::kEncryptionAES) {
                break;
            }
            // An unset factory level compares unequal, so it never blocks this. A refusal here
            // leaves the key management unchanged as well.
            if (cipher == msr::kEncryptionOff && factoryLevel_ == msr::kSecurityLevelLocked) break;
            keyManagement_ = key;
            encryption_ = cipher;
            acknowledge(true);
            return;
        }
        case msr::kOpReadSerialNumber:
            // The answer stands in place of an acknowledgement and counts the command as carried
            // out itself.
            if (arguments == 0) return answer(op, serialNumber);
            break;
        case msr::kOpReadFirmwareVersion:
            if (arguments == 0) return answer(op, firmwareVersion);
            break;
        case msr::kOpReadTrackSelection:
            if (arguments == 0)
                return answer(op, std::string(1, static_cast<char>(trackSelection_)));
            break;
        case msr::kOpReadSecurityLevel:
            if (arguments == 0)
                return answer(op, std::string(1, static_cast<char>(securityLevel())));
            break;
        default:
            break;
    }
    acknowledge(false);
}

void CardReader::acknowledge(bool accepted) {
    ++(accepted ? carriedOut_ : refused_);
    Bytes text = bytesOf(accepted ? msr::kAck : msr::kNak);
    // Holds one acknowledgement, accepted or refused. It is counted now but recorded as sent only
    // when a swipe releases it.
    if (holdNextAck_) {
        holdNextAck_ = false;
        heldAck_ = std::move(text);
        return;
    }
    recordSent(text);
    endpoint().sendRaw(text);  // acknowledgements go out bare
}

void CardReader::recordSent(const Bytes& message) {
    appendBounded(sent_, message);
    ++sentCount_;
}

void CardReader::answer(std::uint8_t op, const std::string& value) {
    ++carriedOut_;
    Bytes message;
    message.reserve(msr::kMinimumAnswerSize + value.size());
    message.push_back(msr::kAnswerLead);
    message.push_back(op);
    message.push_back(msr::kAnswerSeparator);
    message.insert(message.end(), value.begin(), value.end());
    // The check covers everything before it, from the lead byte to the end of the value.
    std::uint8_t check = xorOf(message.data(), message.size());
    if (corruptNext_) {
        corruptNext_ = false;
        check = static_cast<std::uint8_t>(~check);
    }
    message.push_back(check);
    sendMessage(message);
}

bool CardReader::sendMessage(const Bytes& message) {
    recordSent(message);
    // Firmware before 1.2.0 sends reader messages bare, without packet framing.
    return endpoint().sled().sendsMessageLength() ? endpoint().sendMessage(message)
                                                  : endpoint().sendRaw(message);
}

// ---- Swipes
// --------------------------------------------------------------------------------------

std::optional<Bytes> CardReader::swipeMessage(const TestCard& card, TrackMask readable) {
    if (!reading_) return std::nullopt;
    // A track counts only if it is encoded on the card and was readable in this swipe.
    const TrackMask read = card.tracks & readable & kAllTracks;
    const unsigned selection = trackSelection_ - msr::kTrackSelectionCodeFirst;
    TrackMask send = 0;
    if (selection == 0) {
        send = read;
    } else if (selection <= 7) {
        // Selections 1 to 7 are themselves track masks. Selection 5 needs tracks 1 and 3: if only
        // 1 and 2 were read, 3 & 5 is 1 and nothing is sent; if all were read, track 2 is left
        // out.
        if ((read & selection) != selection) return std::nullopt;  // a required track is missing
        send = selection;
    } else if (selection == 8) {
        // Either track is enough here, unlike the selections above, which need every track they
        // name.
        send = read & (kTrack1 | kTrack2);
    } else {
        send = read & (kTrack2 | kTrack3);
    }
    if (send == 0) return std::nullopt;

    std::string clear;
    if (send & kTrack1) clear += card.track1();
    if (send & kTrack2) clear += card.track2();
    if (send & kTrack3) clear += card.track3();
    // Counts only swipes that yield a message, and before encryption, so the first block uses
    // counter 1. Calling swipeMessage directly advances it too.
    ++swipes_;
    if (encryption_ != msr::kEncryptionOff) return encryptedBlock(send, clear);
    clear.push_back(static_cast<char>(msr::kSwipeEnd));
    return bytesOf(clear);
}

Bytes CardReader::encryptedBlock(TrackMask tracks, const std::string& clear) {
    // Stands in for the cipher: the phone only carries the block, so a keystream is enough to
    // keep the clear text out of it. Not real encryption.
    const std::size_t blockSize = encryption_ == msr::kEncryptionAES ? 16 : 8;
    Bytes cipher(clear.begin(), clear.end());
    // Rounds up to whole cipher blocks and fills with zeros: 34 characters become 40 bytes with
    // 8-byte blocks and 48 with 16-byte ones.
    cipher.resize((cipher.size() + blockSize - 1) / blockSize * blockSize, 0);
    // Seeding from the swipe count makes repeated swipes of one card differ, while the same
    // sequence of swipes gives the same bytes on every run.
    std::uint32_t state = 0x9E3779B9u ^ (swipes_ * 0x85EBCA6Bu);
    for (std::uint8_t& byte : cipher) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte ^= static_cast<std::uint8_t>(state);
    }
    Bytes block;
    block.reserve(msr::kBlockHeaderSize + cipher.size() + msr::kKeySerialNumberSize + 1);
    block.push_back(msr::kBlockStart);
    block.push_back(encryption_ == msr::kEncryptionAES ? msr::kCipherAES : msr::kCipherTDES);
    block.push_back(keyManagement_);
    block.push_back(static_cast<std::uint8_t>(msr::kTrackMaskFirst + tracks));
    // The length is that of the padded data, high byte first: 48 goes out as 0x00 0x30.
    block.push_back(static_cast<std::uint8_t>(cipher.size() >> 8));
    block.push_back(static_cast<std::uint8_t>(cipher.size() & 0xFF));
    block.insert(block.end(), cipher.begin(), cipher.end());
    if (keyManagement_ == msr::kKeyDUKPT) {
        // Key serial number: the key set's identity, then a 21-bit transaction counter.
        const std::uint32_t counter = swipes_ & 0x1FFFFF;
        // The mask keeps the counter's top part within five bits, clear of the 0xE0 bits it shares
        // a byte with. Counter 0x012345 ends the number with 0xE1 0x23 0x45.
        const std::uint8_t ksn[msr::kKeySerialNumberSize] = {
            0xFF,
            0xFF,
            0x98,
            0x76,
            0x54,
            0x32,
            0x10,
            static_cast<std::uint8_t>(0xE0 | (counter >> 16)),
            static_cast<std::uint8_t>(counter >> 8),
            static_cast<std::uint8_t>(counter)};
        block.insert(block.end(), ksn, ksn + msr::kKeySerialNumberSize);
    }
    block.push_back(msr::kBlockEnd);
    return block;
}

bool CardReader::swipe(const TestCard& card, TrackMask readable) {
    const std::optional<Bytes> message = swipeMessage(card, readable);
    if (!message || !endpoint().isSessionOpen()) return false;
    if (heldAck_) {
        // Must come before both sends, as it covers the next two packets: the acknowledgement and
        // the swipe.
        endpoint().joinNextPackets(2);
        recordSent(*heldAck_);
        endpoint().sendRaw(*heldAck_);
        heldAck_.reset();
    }
    return sendMessage(*message);
}

bool CardReader::swipeTwiceInOneRead(const TestCard& first, const TestCard& second) {
    // Both messages are built before anything is sent, so if either card yields none, neither goes
    // out.
    const std::optional<Bytes> a = swipeMessage(first);
    const std::optional<Bytes> b = swipeMessage(second);
    if (!a || !b || !endpoint().isSessionOpen()) return false;
    recordSent(*a);
    recordSent(*b);
    if (endpoint().sled().sendsMessageLength()) {
        // Short messages share one packet, and so one read.
        return endpoint().sendMessages({*a, *b});
    }
    endpoint().joinNextPackets(2);
    return endpoint().sendRaw(*a) && endpoint().sendRaw(*b);
}

}  // namespace trevano::sim
