#include "capture/CardMasker.h"

#include <algorithm>
#include <cstring>

#include "capture/CaptureFormat.h"
#include "formats/MSRFormat.h"

namespace trevano::capture {

namespace {

constexpr std::uint8_t kSTX = 0x02;
constexpr std::size_t kFirstPacketBytes = 497;  // 500 less the header byte and the length
constexpr std::size_t kLaterPacketBytes = 499;
constexpr unsigned kMaxPackets = 15;

bool isCardStart(std::uint8_t b) {
    return b == msr::kTrack1Start || b == ';' || b == kSTX;
}

bool isLetterOrDigit(std::uint8_t b) {
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

void maskLettersAndDigits(Bytes& out) {
    for (std::uint8_t& b : out) {
        if (isLetterOrDigit(b)) b = CardMasker::kMask;
    }
}

// An answer to one of the reader's read commands, whole and with a good check byte. Its value
// must be text that a serial number, a version or a code can be: a card's sentinels and
// separators, or a control byte, mean that something else took an answer's shape.
bool isRecognisedAnswer(std::span<const std::uint8_t> m) {
    if (m.size() < msr::kMinimumAnswerSize || m[0] != msr::kAnswerLead ||
        m[2] != msr::kAnswerSeparator) {
        return false;
    }
    const std::uint8_t op = m[msr::kAnswerOpIndex];
    const std::size_t valueSize = m.size() - msr::kMinimumAnswerSize;
    if (op == msr::kOpReadTrackSelection || op == msr::kOpReadSecurityLevel) {
        if (valueSize != 1) return false;
    } else if (op != msr::kOpReadSerialNumber && op != msr::kOpReadFirmwareVersion) {
        return false;
    }
    std::uint8_t check = 0;
    for (std::size_t k = 0; k + 1 < m.size(); ++k) {
        const std::uint8_t b = m[k];
        if (k >= msr::kAnswerValueIndex &&
            (b < 0x20 || b >= 0x7F || b == msr::kTrack1Start || b == msr::kTrack2Start ||
             b == msr::kTrackEnd || b == msr::kTrack1FieldSeparator ||
             b == msr::kTrack2FieldSeparator)) {
            return false;
        }
        check ^= b;
    }
    return check == m.back();
}

// The packets a message of `length` bytes takes.
unsigned packetsFor(std::size_t length) {
    // 497 bytes fit in one packet, 498 to 996 take two, and 997 take three. An empty message still
    // takes one.
    if (length <= kFirstPacketBytes) return 1;
    return static_cast<unsigned>(1 + (length - kFirstPacketBytes + kLaterPacketBytes - 1) /
                                         kLaterPacketBytes);
}

// Whether digits end with the check digit that every card number carries.
bool checkDigitFits(const Bytes& out, std::size_t begin, std::size_t end) {
    unsigned sum = 0;
    bool doubled = false;
    for (std::size_t k = end; k-- > begin;) {
        unsigned digit = out[k] - '0';
        if (doubled) digit = digit * 2 > 9 ? digit * 2 - 9 : digit * 2;
        sum += digit;
        doubled = !doubled;
    }
    return sum % 10 == 0;
}

// Keeps the first six and last four digits of a card number of 13 to 19 digits that its field
// separator ends and whose check digit fits; masks anything else in the field whole. A number
// cut short, or one that lost or gained a digit on the way, would show digits from its middle
// as its first six or last four.
void maskCardNumber(Bytes& out, std::size_t begin, std::size_t end, bool separated) {
    const std::size_t size = end - begin;
    const bool digits = std::all_of(out.begin() + static_cast<std::ptrdiff_t>(begin),
                                    out.begin() + static_cast<std::ptrdiff_t>(end),
                                    [](std::uint8_t b) { return b >= '0' && b <= '9'; });
    const bool keepEnds =
        separated && digits && size >= 13 && size <= 19 && checkDigitFits(out, begin, end);
    for (std::size_t k = begin; k < end; ++k) {
        if (!keepEnds || (k >= begin + 6 && k + 4 < end)) out[k] = CardMasker::kMask;
    }
}

void maskTracks(Bytes& out) {
    const std::size_t size = out.size();
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t start = out[i];
        if (start != msr::kTrack1Start && start != ';') {
            // Between tracks only the framing belongs: control bytes stay, anything printable
            // does not.
            if (start >= 0x20 && start < 0x7F) out[i] = CardMasker::kMask;
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < size && out[end] != '?') ++end;
        std::size_t field = i + 1;
        // Track 1's format code ('B') says what kind of card it is, not whose.
        if (start == msr::kTrack1Start && field < end && out[field] >= 'A' && out[field] <= 'Z') {
            ++field;
        }
        const std::uint8_t separator = start == msr::kTrack1Start ? '^' : '=';
        std::size_t numberEnd = field;
        while (numberEnd < end && out[numberEnd] != separator) ++numberEnd;
        maskCardNumber(out, field, numberEnd, numberEnd < end);
        for (std::size_t k = numberEnd; k < end; ++k) {
            if (out[k] != '^' && out[k] != '=') out[k] = CardMasker::kMask;
        }
        i = end + 1;  // past the end sentinel, which stays
    }
}

bool isBlockHeader(const Bytes& out) {
    return out.size() > msr::kBlockHeaderSize &&
           (out[1] == msr::kCipherTDES || out[1] == msr::kCipherAES) &&
           (out[2] == msr::kKeyFixed || out[2] == msr::kKeyDUKPT) &&
           out[3] > msr::kTrackMaskFirst && out[3] <= msr::kTrackMaskFirst + 7;
}

void maskEncrypted(Bytes& out) {
    const std::size_t size = out.size();
    // ETX stays where it ends the block; a block cut short has none.
    const std::size_t last = out.back() == msr::kBlockEnd ? size - 1 : size;
    if (!isBlockHeader(out)) {
        for (std::size_t k = 1; k < last; ++k) out[k] = CardMasker::kMask;
        return;
    }
    // STX, cipher, key management, tracks and the ciphertext's length stay, and so does the key
    // serial number after the ciphertext: they say how it was encrypted, not what. Whatever else
    // lies between the ciphertext and ETX is masked too.
    const std::size_t begin = msr::kBlockHeaderSize;
    const std::size_t cipherLength = (std::size_t{out[4]} << 8) | out[5];
    const std::size_t end = std::min(begin + cipherLength, last);
    const std::size_t after = last - end;
    const bool keySerialNumber = out[2] == msr::kKeyDUKPT && after == msr::kKeySerialNumberSize;
    for (std::size_t k = begin; k < (keySerialNumber ? end : last); ++k) out[k] = CardMasker::kMask;
}

}  // namespace

Bytes maskCardData(std::span<const std::uint8_t> message) {
    Bytes out(message.begin(), message.end());
    if (out.empty() || isRecognisedAnswer(out)) return out;
    if (out[0] == kSTX) {
        maskEncrypted(out);
    } else if (out[0] == msr::kTrack1Start || out[0] == ';') {
        maskTracks(out);
    } else {
        // A swipe damaged on the way, or bytes that no one can place: nothing of it may show.
        maskLettersAndDigits(out);
    }
    return out;
}

// Needs four bytes: packet header, two length bytes and the first body byte. For example 0x11,
// 0x00, 0x28 and ';' is packet 1 of 1 with 40 bytes of card data.
bool CardMasker::looksLikeFreshCardData(const Bytes& read) const {
    if (read.size() < 4 || (read[0] >> 4) != 1) return false;
    const unsigned total = read[0] & 0x0F;
    const std::size_t length = (std::size_t{read[1]} << 8) | read[2];
    return total >= 1 && packetsFor(length) == total && isCardStart(read[3]);
}

void CardMasker::feed(Bytes& read, std::uint8_t& flags) {
    if (state_ == State::Lost) state_ = State::Unit;
    bareAt_ = 0;  // an acknowledgement begun in an earlier read goes on from this one's start
    // A read that begins a swipe while an answer's packet waits for its rest: the rest was lost,
    // and the swipe must not pass for the answer's bytes.
    if (state_ == State::Body && !card_ && looksLikeFreshCardData(read)) {
        abandonMessage();
        state_ = State::Unit;
    }
    for (std::size_t i = 0; i < read.size(); ++i) {
        const std::uint8_t b = read[i];
        switch (state_) {
            case State::Unit: {
                if (b == static_cast<std::uint8_t>(msr::kAck[0])) {
                    bare_.assign(1, static_cast<char>(b));
                    bareAt_ = i;
                    state_ = State::Bare;
                    break;
                }
                const unsigned number = b >> 4;
                const unsigned total = b & 0x0F;
                if (inMessage_) {
                    if (number == nextPacket_ && total == totalPackets_) {
                        ++nextPacket_;
                        packetLeft_ = std::min(messageLength_ - messageHave_, kLaterPacketBytes);
                        state_ = State::Body;
                        break;
                    }
                    abandonMessage();
                }
                if (number == 1 && total >= 1 && total <= kMaxPackets) {
                    header_ = b;
                    lengthBytes_ = 0;
                    length_ = 0;
                    state_ = State::Length;
                    break;
                }
                enterLost(read, flags, i);
                return;
            }
            case State::Bare: {
                bare_.push_back(static_cast<char>(b));
                const bool ack = std::strncmp(bare_.c_str(), msr::kAck, bare_.size()) == 0;
                const bool nak = std::strncmp(bare_.c_str(), msr::kNak, bare_.size()) == 0;
                if (!ack && !nak) {
                    // What looked like the start of one was something else.
                    enterLost(read, flags, bareAt_);
                    return;
                }
                if (bare_.size() == msr::kAcknowledgementSize) state_ = State::Unit;
                break;
            }
            case State::Length: {
                length_ = (length_ << 8) | b;
                if (++lengthBytes_ < 2) break;
                const unsigned total = header_ & 0x0F;
                if (packetsFor(length_) != total) {
                    enterLost(read, flags, i + 1);
                    return;
                }
                startMessage(length_, total);
                break;
            }
            case State::Body: {
                messageByte(read, flags, i);
                ++messageHave_;
                --packetLeft_;
                if (messageHave_ == messageLength_) {
                    endMessage();
                    state_ = State::Unit;
                } else if (packetLeft_ == 0) {
                    state_ = State::Unit;  // the next packet of the message is due
                }
                break;
            }
            case State::Lost:
                break;
        }
    }
}

void CardMasker::startMessage(std::size_t length, unsigned totalPackets) {
    inMessage_ = length > 0;
    card_ = false;
    messageBytes_.clear();
    messageLength_ = length;
    messageHave_ = 0;
    maskAsItComes_ = false;
    nextPacket_ = 2;
    totalPackets_ = totalPackets;
    packetLeft_ = std::min(length, kFirstPacketBytes);
    state_ = inMessage_ ? State::Body : State::Unit;
}

void CardMasker::messageByte(Bytes& read, std::uint8_t& flags, std::size_t offset) {
    if (messageHave_ == 0) card_ = isCardStart(read[offset]);
    if (!maskAsItComes_) {
        messageBytes_.push_back(Position{&read, &flags, offset});
    } else if (isLetterOrDigit(read[offset])) {
        read[offset] = kMask;
        flags |= flags::kCardDataMasked;
    }
}

void CardMasker::endMessage() {
    if (!maskAsItComes_) {
        Bytes message;
        message.reserve(messageBytes_.size());
        for (const Position& p : messageBytes_) message.push_back((*p.read)[p.offset]);
        const Bytes masked = maskCardData(message);
        for (std::size_t k = 0; k < messageBytes_.size(); ++k) {
            const Position& p = messageBytes_[k];
            if ((*p.read)[p.offset] == masked[k]) continue;
            (*p.read)[p.offset] = masked[k];
            *p.flags |= flags::kCardDataMasked;
        }
    }
    messageBytes_.clear();
    inMessage_ = false;
    card_ = false;
    maskAsItComes_ = false;
}

void CardMasker::maskCollected() {
    for (const Position& p : messageBytes_) {
        std::uint8_t& b = (*p.read)[p.offset];
        if (!isLetterOrDigit(b)) continue;
        b = kMask;
        *p.flags |= flags::kCardDataMasked;
    }
    messageBytes_.clear();
}

void CardMasker::abandonMessage() {
    maskCollected();
    inMessage_ = false;
    card_ = false;
    maskAsItComes_ = false;
}

// With the framing unknown, the rest of the read is masked whether or not it is card data. Card
// bytes collected from earlier reads are masked first.
void CardMasker::enterLost(Bytes& read, std::uint8_t& flags, std::size_t from) {
    abandonMessage();
    for (std::size_t k = from; k < read.size(); ++k) {
        if (!isLetterOrDigit(read[k])) continue;
        read[k] = kMask;
        flags |= flags::kCardDataMasked;
    }
    state_ = State::Lost;
}

void CardMasker::finish() {
    if (!inMessage_ || maskAsItComes_) return;
    // The rest of the message, when it comes, is masked as it comes.
    maskCollected();
    maskAsItComes_ = true;
}

void CardMasker::reset() {
    // Still writes through the collected positions, so their reads must exist when this is called.
    abandonMessage();
    state_ = State::Unit;
    bare_.clear();
}

}  // namespace trevano::capture
