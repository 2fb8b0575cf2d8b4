// Masking of card data in what the card reader sends: the masked forms, and the stream of reads
// in which a swipe may arrive cut anywhere, joined to answers, or damaged.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/CaptureFormat.h"
#include "capture/CardMasker.h"

namespace trevano::capture {
namespace {

Bytes bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

std::string text(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// One message in a single sled packet: header 11, 16-bit length, the bytes.
Bytes packet(const std::string& message) {
    Bytes out{0x11, static_cast<std::uint8_t>(message.size() >> 8),
              static_cast<std::uint8_t>(message.size())};
    out.insert(out.end(), message.begin(), message.end());
    return out;
}

const std::string kSwipe =
    "%B4111111111111111^TEST/VISA^29121010000000000000?;4111111111111111=291210100000000?\r";
const std::string kMaskedSwipe =
    "%B411111******1111^*********^********************?;411111******1111=***************?\r";

TEST(CardMaskTest, MaskedFormsKeepTheFraming) {
    struct Case {
        const char* name;
        std::string message;
        std::string masked;
    };
    using namespace std::string_literals;
    const std::string cipher =
        "\x02"
        "A13"
        "\x00\x04"
        "\xAA\xBB\xCC\xDD"
        "KSN0000001"
        "\x03"s;
    const std::string maskedCipher =
        "\x02"
        "A13"
        "\x00\x04"
        "****"
        "KSN0000001"
        "\x03"s;
    const Case cases[] = {
        {"tracks 1 and 2", kSwipe, kMaskedSwipe},
        {"a number too short to show any of it", ";123456789012=2912?\r", ";************=****?\r"},
        {"a number that is not all digits", ";4111x11111111111=29?\r", ";****************=**?\r"},
        {"an unterminated track", ";4111111111111111=2912\r", ";411111******1111=*****"},
        {"two swipes run together", ";4111111111111111=29?\r;5555555555554444=30?\r",
         ";411111******1111=**?\r;555555******4444=**?\r"},
        {"encrypted: the ciphertext only", cipher, maskedCipher},
        {"encrypted, ciphertext longer than the block", std::string("\x02T03\x00\x40XYZ\x03", 10),
         std::string("\x02T03\x00\x40***\x03", 10)},
        {"an answer is left alone", "RN:MSR00012345k", "RN:MSR00012345k"},
        // What the reader did not send as it stands: nothing of it may show.
        {"a number whose check digit does not fit", ";4111111111111112=29?\r",
         ";****************=**?\r"},
        {"a number that no separator ends", ";4111111111111111?\r", ";****************?\r"},
        {"a swipe whose first byte changed", "x4111111111111111=2912?\r",
         "*****************=****?\r"},
        {"an answer with a bad check byte", "RN:MSR00012345x", "**:************"},
        {"a block whose header is no block's", "\002B4111111\003", "\002********\003"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(maskCardData(bytes(c.message))), c.masked) << c.name;
        EXPECT_EQ(maskCardData(bytes(c.message)).size(), c.message.size()) << c.name;
    }
}

// Feeds the reads one by one, keeping them in place as the capture does, and gives them joined
// once everything is final.
struct Fed {
    std::vector<Bytes> reads;
    std::vector<std::uint8_t> flags;
};

Fed feed(CardMasker& masker, const std::vector<Bytes>& reads, bool* heldSomewhere = nullptr) {
    Fed fed;
    fed.reads.reserve(reads.size());  // stable addresses
    fed.flags.reserve(reads.size());
    for (const Bytes& r : reads) {
        fed.reads.push_back(r);
        fed.flags.push_back(0);
        masker.feed(fed.reads.back(), fed.flags.back());
        if (heldSomewhere && !masker.complete()) *heldSomewhere = true;
    }
    return fed;
}

std::string joined(const Fed& fed) {
    std::string all;
    for (const Bytes& r : fed.reads) all += text(r);
    return all;
}

TEST(CardMaskerTest, ASwipeCutAtAnyByteIsMaskedWhole) {
    const Bytes stream = [] {
        Bytes s = bytes("MSR_ACK");
        const Bytes answer = packet("RN:MSR00012345k");
        s.insert(s.end(), answer.begin(), answer.end());
        const Bytes swipe = packet(kSwipe);
        s.insert(s.end(), swipe.begin(), swipe.end());
        return s;
    }();
    const std::string expected =
        "MSR_ACK" + text(packet("RN:MSR00012345k")) + text(packet(kMaskedSwipe));
    // Where the answer's and the swipe's messages begin in the stream, and the swipe's first and
    // last masked bytes.
    const std::size_t answerAt = 7 + 3;
    const std::size_t swipeAt = answerAt + 15 + 3;
    std::size_t firstMasked = 0;
    while (kSwipe[firstMasked] == kMaskedSwipe[firstMasked]) ++firstMasked;
    std::size_t lastMasked = kSwipe.size() - 1;
    while (kSwipe[lastMasked] == kMaskedSwipe[lastMasked]) --lastMasked;
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        CardMasker masker;
        bool held = false;
        const Fed fed = feed(masker,
                             {Bytes(stream.begin(), stream.begin() + static_cast<long>(cut)),
                              Bytes(stream.begin() + static_cast<long>(cut), stream.end())},
                             &held);
        EXPECT_TRUE(masker.complete()) << cut;
        EXPECT_EQ(joined(fed), expected) << "cut at " << cut;
        // A read is marked when bytes of it were masked.
        EXPECT_EQ(fed.flags[0] != 0, cut > swipeAt + firstMasked) << cut;
        EXPECT_EQ(fed.flags[1] != 0, cut <= swipeAt + lastMasked) << cut;
        // Held while a message is incomplete at the cut: which it is shows only at its end.
        EXPECT_EQ(held, (cut >= answerAt && cut < answerAt + 15) || cut >= swipeAt) << cut;
    }
}

TEST(CardMaskerTest, ASwipeOfSeveralPacketsIsMasked) {
    // 600 bytes take two packets: 12 (length, 497 bytes) and 22 (the other 103).
    const std::string longSwipe = ";" + std::string(16, '4') + "=" + std::string(580, '9') + "?\r";
    ASSERT_EQ(longSwipe.size(), 600u);
    Bytes first{0x12, 0x02, 0x58};
    first.insert(first.end(), longSwipe.begin(), longSwipe.begin() + 497);
    Bytes second{0x22};
    second.insert(second.end(), longSwipe.begin() + 497, longSwipe.end());
    CardMasker masker;
    const Fed fed = feed(masker, {first, second});
    const std::string masked = text(maskCardData(bytes(longSwipe)));
    EXPECT_EQ(joined(fed), text(Bytes(first.begin(), first.begin() + 3)) + masked.substr(0, 497) +
                               "\x22" + masked.substr(497));
}

TEST(CardMaskerTest, WhatTheFramingCannotPlaceIsMaskedToTheEndOfItsRead) {
    CardMasker masker;
    // A capture that began inside a swipe: the rest of it fits no packet.
    const Fed fed = feed(masker, {bytes("11111=2912?\r"), packet("RL:2\x16")});
    EXPECT_EQ(text(fed.reads[0]), "*****=****?\r");
    EXPECT_NE(fed.flags[0], 0);
    // The next read starts afresh: an answer passes.
    EXPECT_EQ(fed.reads[1], packet("RL:2\x16"));
    EXPECT_EQ(fed.flags[1], 0);
    // What began like a bare acknowledgement and was not one is masked from its first byte.
    CardMasker again;
    EXPECT_EQ(joined(feed(again, {bytes("MSR_ACK"), bytes("MS4111=29?")})), "MSR_ACK******=**?");
}

TEST(CardMaskerTest, ASwipeAfterAnAnswerCutShortIsNotTakenForTheAnswer) {
    CardMasker masker;
    Bytes answer = packet("RV:1.04.2");
    answer.resize(answer.size() - 4);  // the rest of the answer was lost
    const Fed fed = feed(masker, {answer, packet(kSwipe)});
    EXPECT_EQ(text(fed.reads[1]), text(packet(kMaskedSwipe)));
}

TEST(CardMaskerTest, FinishMasksAnIncompleteSwipeAndWhatComesOfItLater) {
    CardMasker masker;
    const Bytes swipe = packet(kSwipe);
    const std::size_t cut = 3 + 20;
    std::vector<Bytes> reads{Bytes(swipe.begin(), swipe.begin() + static_cast<long>(cut))};
    std::uint8_t flags = 0;
    masker.feed(reads[0], flags);
    ASSERT_FALSE(masker.complete());
    masker.finish();
    EXPECT_TRUE(masker.complete());
    EXPECT_EQ(text(reads[0]),
              text(Bytes(swipe.begin(), swipe.begin() + 3)) + "%" + std::string(17, '*') + "^*");
    Bytes rest(swipe.begin() + static_cast<long>(cut), swipe.end());
    std::uint8_t restFlags = 0;
    masker.feed(rest, restFlags);
    EXPECT_EQ(text(rest).find_first_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
    EXPECT_NE(restFlags, 0);
}

}  // namespace
}  // namespace trevano::capture
