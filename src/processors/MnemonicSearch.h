#pragma once

// Finds the items of one decoder message: barcodes in the message-header frame and answers to
// menu commands (a known mnemonic, its value, ended by ACK).
//
// The items come out in a fixed order: at every step a barcode frame (when the first "MSGGET"
// starts one) comes before any answer, then the answer of the earliest table entry whose first
// occurrence has an ACK after it; the item is cut out and the step repeats on what is left, where
// the cut may join bytes into new occurrences. A frame whose data is shorter than its declared
// length (or whose length is negative) drops the whole message.
//
// Done the plain way that is quadratic in the message. This search finds every occurrence of
// every mnemonic in one pass over the message, and after each cut looks again only at the bytes
// around the join (the longest mnemonic less one on each side), so a message of n bytes costs
// O(n + cuts x longest) for a given table. A message shorter than every mnemonic (and than a
// barcode frame) is not searched.
//
// Threading: one search serves one caller at a time; it keeps its working state between messages
// so that it can reuse the memory.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "trevano/Bytes.h"
#include "trevano/RequestType.h"

namespace trevano {

// One mnemonic the processor recognises, and the kind of answer it starts.
struct CommandName_Type {
    RequestType rt;
    std::string ns;
};

namespace decoder {

using ByteSpan = std::span<const std::uint8_t>;

inline constexpr std::size_t npos = static_cast<std::size_t>(-1);

// First occurrence of needle in haystack at or after `from`; npos when there is none or when
// needle is empty.
std::size_t findBytes(ByteSpan haystack, ByteSpan needle, std::size_t from = 0);

// The platform's text-to-integer reading: leading white space, an optional sign, decimal digits
// up to the first other character; 0 when there are none. Saturates instead of overflowing.
std::int32_t readInteger(ByteSpan text);

// The items found in one message: their kinds and where their bytes are, in one buffer or, for
// items whose bytes stand together in the message, in place in the bytes searched.
struct FoundItems {
    struct Item {
        RequestType rt;
        std::uint32_t offset;
        std::uint32_t length;
        std::uint32_t mnemonicLength;    // where the value starts in the item's bytes
        bool inPlace = false;            // in `place`, not in the arena
        std::uint8_t symbologyCode = 0;  // a barcode's: the header byte after the length digits
    };
    std::vector<Item> items;
    Bytes arena;
    ByteSpan place;  // valid while the bytes searched are (after keep(), while the arena is)

    void clear() {
        items.clear();
        arena.clear();
        place = {};
    }
    ByteSpan bytesOf(const Item& item) const {
        return (item.inPlace ? place : ByteSpan(arena)).subspan(item.offset, item.length);
    }
    // Copies the bytes searched into the arena and makes `place` a view of the copy, so that the
    // items outlive the bytes searched; nothing may be added to the arena after.
    void keep();
};

class MnemonicSearch {
public:
    // Mnemonics are numbered with 16 bits, the barcode mnemonic included; entries of a table
    // beyond this many are ignored.
    static constexpr std::size_t kMaxMnemonics = 0xFFFE;

    MnemonicSearch();
    ~MnemonicSearch();
    MnemonicSearch(const MnemonicSearch&) = delete;
    MnemonicSearch& operator=(const MnemonicSearch&) = delete;

    // The mnemonics in search order. An empty mnemonic is never found.
    void configure(const std::vector<CommandName_Type>& table);
    // The fewest bytes a message must have to hold an item (a mnemonic, or a barcode frame).
    std::size_t shortestItem() const;

    // Appends the items of the message to `out`; false when the message is to be dropped (the
    // items appended so far are then not to be used).
    bool scan(ByteSpan message, FoundItems& out);
    // The same, leaving items in place in `message` where they can be (FoundItems::place): the
    // items are then valid only while `message` is, unless kept (FoundItems::keep).
    bool scanInPlace(ByteSpan message, FoundItems& out);

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
};

}  // namespace decoder
}  // namespace trevano
