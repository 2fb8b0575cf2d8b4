#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "BytesText.h"
#include "ReferenceItems.h"
#include "SearchShapes.h"
#include "processors/MnemonicSearch.h"

namespace trevano::decoder {
namespace {

using testing::bytesOf;

RequestType kind(int k) {
    return static_cast<RequestType>(k);
}

// A barcode in the message-header frame; `length` is the declared length field.
std::string frame(const std::string& data, const std::string& length) {
    return std::string("\x16\xFE") + "wxyz" + "\r" + "MSGGET" + length + "abc" + "\x1D" + data;
}
std::string frame(const std::string& data) {
    char length[8];
    std::snprintf(length, sizeof length, "%04zu", data.size());
    return frame(data, length);
}

// One found item as text: "kind:mnemonic|value".
using Items = std::vector<std::string>;

class MnemonicSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Short and long mnemonics, one a prefix of another, one of a single byte.
        search.configure({{kind(10), "AB"},
                          {kind(11), "ABCD"},
                          {kind(12), "X"},
                          {kind(13), "LONGER1"},
                          {kind(14), "LONGER2"}});
    }
    // The items, or {"dropped"} when the message is dropped.
    Items scan(const std::string& message) {
        FoundItems found;
        if (!search.scan(bytesOf(message), found)) return {"dropped"};
        Items items;
        for (const FoundItems::Item& item : found.items) {
            const ByteSpan b = found.bytesOf(item);
            const std::string text(b.begin(), b.end());
            items.push_back(std::to_string(item.rt) + ":" + text.substr(0, item.mnemonicLength) +
                            "|" + text.substr(item.mnemonicLength));
        }
        return items;
    }

    MnemonicSearch search;
};

TEST_F(MnemonicSearchTest, AnswersComeInTableOrderAndCutsAreSearchedAgain) {
    struct Case {
        std::string message;
        Items items;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"AB1\x06", {"10:AB|1"}},
        // An earlier entry is found first, whatever the order in the message; "ABCD" is also an
        // occurrence of "AB".
        {"X9\x06"
         "ABCD7\x06",
         {"10:AB|CD7", "12:X|9"}},
        // Only the first occurrence counts; with no ACK after it, the next entry is tried.
        {"X1\x06"
         "AB",
         {"12:X|1"}},
        // An answer ended otherwise runs to the next ACK.
        {"AB1\x15X2\x06", {"10:AB|1\x15X2"}},
        // A later entry that loses its ACK to an earlier one's answer takes the next ACK.
        {"X1AB2\x06Z\x06", {"10:AB|2", "12:X|1Z"}},
        // Cutting out an answer joins "LONG" and "ER2" into a new one.
        {"LONGAB\x06"
         "ER2!\x06",
         {"10:AB|", "14:LONGER2|!"}},
        // A one-byte mnemonic and an empty value, right at the end of the message.
        {"zzzX\x06", {"12:X|"}},
        // Mnemonics that only share a first byte or a prefix are not confused.
        {"LONGER3\x06"
         "A\x06",
         {}},
        {"LONGER2a\x06"
         "LONGER1b\x06",
         {"13:LONGER1|b", "14:LONGER2|a"}},
    };
    for (const Case& c : cases) EXPECT_EQ(scan(c.message), c.items) << c.message;
}

TEST_F(MnemonicSearchTest, BarcodeFrames) {
    struct Case {
        std::string message;
        Items items;
    };
    const std::vector<Case> cases = {
        {frame("123"), {"4:|123"}},
        {frame("A") + frame("B"), {"4:|A", "4:|B"}},
        // In front of answers, behind them and between them: the frame comes first.
        {frame("Q") + "AB1\x06", {"4:|Q", "10:AB|1"}},
        {"AB1\x06" + frame("Q"), {"4:|Q", "10:AB|1"}},
        {"X" + frame("Q") + "5\x06", {"4:|Q", "12:X|5"}},
        // Data holding mnemonics and ACKs is data.
        {frame("AB1\x06"), {"4:|AB1\x06"}},
        // A frame that only forms once an answer is cut out of it.
        {"\x16\xFEwxyz\rMSG"
         "X\x06"
         "GET0002abc\x1DZZ",
         {"12:X|", "4:|ZZ"}},
        // Shorter than declared, or a negative length: the whole message is dropped.
        {"AB1\x06" + frame("12", "0003"), {"dropped"}},
        {frame("12", "-001"), {"dropped"}},
        {frame("AB") + "X" + frame("C", "0002"), {"dropped"}},
        // Not a frame (wrong marker byte): nothing but the answer.
        {"\x16\x01wxyz\rMSGGET0001abc\x1DZ"
         "AB\x06",
         {"10:AB|"}},
    };
    for (const Case& c : cases) EXPECT_EQ(scan(c.message), c.items) << c.message;
}

TEST_F(MnemonicSearchTest, ConfigureReplacesTheTable) {
    EXPECT_EQ(scan("AB1\x06"), Items{"10:AB|1"});
    // An empty mnemonic is never found; of two equal ones the first wins.
    search.configure({{kind(20), ""}, {kind(21), "B1"}, {kind(22), "B1"}});
    EXPECT_EQ(scan("AB1\x06"), Items{"21:B1|"});
    search.configure({});
    EXPECT_EQ(scan("AB1\x06"), Items{});
    EXPECT_EQ(scan(frame("7")), Items{"4:|7"});
}

// The comparisons with the plain search, in shards that ctest runs side by side. Each draws the
// whole random sequence, so every table and message is the one the unsharded run makes, and
// checks only the tables whose number falls to it.
constexpr int kShards = 10;

class MnemonicSearchAgainstPlainSearch : public ::testing::TestWithParam<int> {
protected:
    bool mine(int table) const { return table % kShards == GetParam(); }
};

// Against the plain search, with one search reused for every message and tables built to hit
// every lookup: mnemonics of one to nine bytes (to fourteen in some tables, so that the bytes a
// join looks at go past a word), shared prefixes, many that share a first byte, and mnemonics
// holding an ACK or pieces of the frame.
TEST_P(MnemonicSearchAgainstPlainSearch, RandomTablesAndMessages) {
    std::mt19937 random(11);
    const std::string alphabet = "ABC\x06M;";
    const auto randomText = [&](std::size_t length) {
        std::string text;
        for (std::size_t k = 0; k < length; ++k) text += alphabet[random() % alphabet.size()];
        return text;
    };
    MnemonicSearch search;
    for (int table = 0; table < 40; ++table) {
        std::vector<CommandName_Type> entries;
        std::vector<std::pair<std::string, int>> reference;
        const int count = 1 + static_cast<int>(random() % (table < 30 ? 12 : 300));
        for (int e = 0; e < count; ++e) {
            std::string mnemonic = randomText(1 + random() % (table % 4 == 3 ? 14 : 9));
            if (random() % 8 == 0) mnemonic = "MSG" + randomText(random() % 3);
            entries.push_back({kind(100 + e), mnemonic});
            reference.emplace_back(mnemonic, 100 + e);
        }
        if (mine(table)) search.configure(entries);
        std::vector<std::string> pieces = {"\x06", "\x06", "MSGGET", "\x16\xFE",  "\r",
                                           "\x1D", "0002", "0001",   frame("xy"), frame("\x06")};
        for (const auto& [mnemonic, k] : reference) pieces.push_back(mnemonic);
        for (int round = 0; round < 300; ++round) {
            std::string message;
            const int parts = static_cast<int>(random() % 30);
            for (int k = 0; k < parts; ++k) {
                message += random() % 3 == 0 ? randomText(1 + random() % 4)
                                             : pieces[random() % pieces.size()];
            }
            if (!mine(table)) continue;
            std::vector<test::ReferenceItem> expected;
            const bool kept = test::referenceItems(bytesOf(message), reference, expected);
            FoundItems found;
            ASSERT_EQ(search.scan(bytesOf(message), found), kept) << table << "/" << round;
            if (!kept) continue;
            std::vector<test::ReferenceItem> got;
            for (const FoundItems::Item& item : found.items) {
                const ByteSpan b = found.bytesOf(item);
                got.push_back({item.rt, Bytes(b.begin(), b.end())});
                const std::size_t expectedLength =
                    item.rt == RequestTypeDecoderDecode
                        ? 0
                        : reference[static_cast<std::size_t>(item.rt - 100)].first.size();
                ASSERT_EQ(item.mnemonicLength, expectedLength) << table << "/" << round;
            }
            ASSERT_EQ(got, expected) << table << "/" << round;
        }
    }
}

// Against the plain search, with tables whose mnemonics hold no ACK (the product's own among
// them) and messages made mostly of whole answers: answers that stand apart, and the cases that
// keep them from it (a mnemonic inside a value or right behind another, a byte in front that a
// mnemonic could continue, pieces that a cut joins, a stray "MSGGET").
TEST_P(MnemonicSearchAgainstPlainSearch, AnswersThatMostlyStandApart) {
    std::mt19937 random(23);
    const std::vector<std::string> product = {
        "REV_DR ", "REV_SD", "REV_WA", "BEPBEP", "BEPTRG", "BEPPWR", "BEPLVL", "BEPFQ1", "BEPFQ2",
        "BEPBIP",  "BEPRPT", "BEPERR", "DLYGRD", "TRGSTO", "SCNAIM", "PRFENA", "PRFCOD", "PRFBLK",
        "PRFPTO",  "DECWIN", "DECTOP", "DECBOT", "DECLFT", "DECRGT", "PAPHH",  "SERNUM", "USBSRN"};
    const std::string alphabet = "ABCDEFGMS;";
    MnemonicSearch search;
    for (int table = 0; table < 30; ++table) {
        std::vector<std::string> mnemonics = product;
        if (table >= 10) {
            mnemonics.clear();
            const int count = 1 + static_cast<int>(random() % 10);
            for (int e = 0; e < count; ++e) {
                std::string text;
                for (std::size_t k = 0, n = 2 + random() % 7; k < n; ++k) {
                    text += alphabet[random() % alphabet.size()];
                }
                mnemonics.push_back(text);
            }
        }
        std::vector<CommandName_Type> entries;
        std::vector<std::pair<std::string, int>> reference;
        for (std::size_t e = 0; e < mnemonics.size(); ++e) {
            entries.push_back({kind(100 + static_cast<int>(e)), mnemonics[e]});
            reference.emplace_back(mnemonics[e], 100 + static_cast<int>(e));
        }
        if (mine(table)) search.configure(entries);
        const std::vector<std::string> values = {"",      "1", "2", "00500", "040",  "0042",
                                                 "1.2.3", "S", ";", "x",     "\x15", "MSGGET"};
        for (int round = 0; round < 400; ++round) {
            std::string message;
            const int parts = static_cast<int>(random() % 12);
            const bool clean = round % 2 == 0;  // whole answers only
            for (int k = 0; k < parts; ++k) {
                const std::string& m = mnemonics[random() % mnemonics.size()];
                switch (clean ? 9 : random() % 10) {
                    case 0:  // a piece of a mnemonic, for a cut to join
                        message += random() % 2 ? m.substr(0, 1 + random() % m.size())
                                                : m.substr(random() % m.size());
                        break;
                    case 1:
                        message += "\x06";
                        break;
                    case 2:
                        message += alphabet[random() % alphabet.size()];
                        break;
                    default:  // a whole answer, perhaps behind a separator
                        if (random() % 3 == 0) message += ';';
                        message += m + values[random() % values.size()] + "\x06";
                }
            }
            if (!mine(table)) continue;
            std::vector<test::ReferenceItem> expected;
            ASSERT_TRUE(test::referenceItems(bytesOf(message), reference, expected));
            FoundItems found;
            ASSERT_TRUE(search.scan(bytesOf(message), found)) << table << "/" << round;
            std::vector<test::ReferenceItem> got;
            for (const FoundItems::Item& item : found.items) {
                const ByteSpan b = found.bytesOf(item);
                got.push_back({item.rt, Bytes(b.begin(), b.end())});
                ASSERT_EQ(item.mnemonicLength,
                          reference[static_cast<std::size_t>(item.rt - 100)].first.size());
            }
            ASSERT_EQ(got, expected) << table << "/" << round << ": " << message;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, MnemonicSearchAgainstPlainSearch, ::testing::Range(0, kShards));

// The shapes that cost the search the most (the benchmarks' worst cases), small enough for the
// plain search: joins on every cut, nested joins, stale occurrences, a last ACK that moves back.
TEST(MnemonicSearchShapes, SameItemsAsThePlainSearch) {
    std::vector<CommandName_Type> entries;
    std::vector<std::pair<std::string, int>> reference;
    for (const std::string& m : test::productMnemonics()) {
        entries.push_back({kind(100 + static_cast<int>(entries.size())), m});
        reference.emplace_back(m, entries.back().rt);
    }
    MnemonicSearch search;
    search.configure(entries);
    for (const test::SearchShape& shape : test::searchShapes()) {
        for (const std::size_t room : {std::size_t{40}, std::size_t{333}, std::size_t{1200}}) {
            const std::string message = shape.message(room);
            std::vector<test::ReferenceItem> expected;
            ASSERT_TRUE(test::referenceItems(bytesOf(message), reference, expected));
            FoundItems found;
            ASSERT_TRUE(search.scan(bytesOf(message), found)) << shape.name;
            std::vector<test::ReferenceItem> got;
            for (const FoundItems::Item& item : found.items) {
                const ByteSpan b = found.bytesOf(item);
                got.push_back({item.rt, Bytes(b.begin(), b.end())});
            }
            ASSERT_EQ(got, expected) << shape.name << " in " << room << " bytes";
            // The nested shapes must join on every cut: all but their padding is taken.
            if (room == 1200 && std::string(shape.name).find("join on every cut") != npos) {
                std::size_t taken = 0;
                for (const auto& item : expected) taken += item.bytes.size() + 1;
                EXPECT_GT(taken, room - 20) << shape.name;
            }
        }
    }
}

TEST(MnemonicSearchHelpers, FindBytesAndReadInteger) {
    const Bytes haystack = bytesOf("abcabc");
    EXPECT_EQ(findBytes(haystack, bytesOf("bc")), 1u);
    EXPECT_EQ(findBytes(haystack, bytesOf("bc"), 2), 4u);
    EXPECT_EQ(findBytes(haystack, bytesOf("bc"), 5), npos);
    EXPECT_EQ(findBytes(haystack, bytesOf("abcabcd")), npos);
    EXPECT_EQ(findBytes(haystack, {}), npos);

    struct Case {
        const char* text;
        std::int32_t value;
    };
    for (const Case& c :
         {Case{"0042", 42}, Case{" \t+7x", 7}, Case{"-0005", -5}, Case{"", 0}, Case{"x1", 0},
          Case{"-", 0}, Case{"99999999999", 2147483647}, Case{"-99999999999", -2147483647 - 1}}) {
        EXPECT_EQ(readInteger(bytesOf(c.text)), c.value) << c.text;
    }
}

}  // namespace
}  // namespace trevano::decoder
