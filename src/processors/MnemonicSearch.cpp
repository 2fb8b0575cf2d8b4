#include "processors/MnemonicSearch.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>

// How the remainder is kept.
//
// Repeating the search over the whole remainder for every item is quadratic, so the remainder is
// kept as a linked list over the message's bytes with, per mnemonic, its occurrences in position
// order (checked lazily against the list) and the first ACK after its first occurrence. A cut
// only disturbs the mnemonics whose first occurrence or ACK it touches and the few positions in
// front of the join.
//
// Messages that are a barcode frame with nothing around it (or frames one after the other) take
// a direct path over the contiguous bytes and never build the list.

namespace trevano::decoder {

namespace {

constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kSyn = 0x16;
constexpr std::uint8_t kFrameMark = 0xFE;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kGs = 0x1D;
constexpr std::string_view kBarcodeMnemonic = "MSGGET";
// Frame layout, from the mnemonic's position p: SYN at p-7, 0xFE at p-6, CR at p-1, four length
// digits at p+6, GS at p+13, data from p+14.
constexpr std::size_t kMnemonicOffset = 7;
constexpr std::size_t kLengthOffset = 6;
constexpr std::size_t kLengthDigits = 4;
constexpr std::size_t kGsOffset = 13;
constexpr std::size_t kFrameMinimum = 21;

ByteSpan asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Recording items: begin, append the item's bytes to the arena, end.
void beginItem(FoundItems& out, RequestType rt, std::size_t mnemonicLength) {
    out.items.push_back({rt, static_cast<std::uint32_t>(out.arena.size()), 0,
                         static_cast<std::uint32_t>(mnemonicLength)});
}
void endItem(FoundItems& out) {
    out.items.back().length =
        static_cast<std::uint32_t>(out.arena.size() - out.items.back().offset);
}
void addItem(FoundItems& out, RequestType rt, std::size_t mnemonicLength, ByteSpan bytes) {
    beginItem(out, rt, mnemonicLength);
    out.arena.insert(out.arena.end(), bytes.begin(), bytes.end());
    endItem(out);
}

bool isSpace(std::uint8_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

std::size_t findBytes(ByteSpan haystack, ByteSpan needle, std::size_t from) {
    if (needle.empty() || haystack.size() < needle.size()) return npos;
    const std::uint8_t* const begin = haystack.data();
    const std::uint8_t* const last = begin + (haystack.size() - needle.size());
    const std::uint8_t* at = begin + from;
    while (at <= last) {
        at = static_cast<const std::uint8_t*>(
            std::memchr(at, needle[0], static_cast<std::size_t>(last - at) + 1));
        if (at == nullptr) return npos;
        if (std::memcmp(at, needle.data(), needle.size()) == 0) {
            return static_cast<std::size_t>(at - begin);
        }
        ++at;
    }
    return npos;
}

std::int32_t readInteger(ByteSpan text) {
    // The common value: up to nine digits, nothing else.
    if (!text.empty() && text.size() <= 9) {
        std::int32_t value = 0;
        std::size_t k = 0;
        while (k < text.size() && text[k] >= '0' && text[k] <= '9')
            value = value * 10 + (text[k++] - '0');
        if (k == text.size()) return value;
    }
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = std::min(value * 10 + (text[i] - '0'), kLimit);
    }
    if (negative) return static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(std::min<std::int64_t>(value, kLimit - 1));
}

namespace {

// The search over the remainder, with positions of type Index.
template <class Index>
struct IndexedSearch {
    static constexpr Index kNone = std::numeric_limits<Index>::max();

    struct Pattern {
        Bytes text;
        RequestType kind = RequestTypeUndefined;
        // Occurrences found when the list was built (ascending) and those made later by joins.
        std::vector<Index> starts;
        std::size_t head = 0;
        std::vector<Index> joined;  // min-heap
    };
    // Per pattern: its first occurrence in the remainder, its last byte, and the first ACK
    // after it.
    struct Hot {
        Index first = kNone;
        Index last = kNone;
        Index ack = kNone;
        // Where the pattern is listed: under its first occurrence and under its ACK.
        Index listedFirst = kNone;
        Index listedAck = kNone;
        std::uint16_t nextSameFirst = kNoPattern;
        std::uint16_t nextSameAck = kNoPattern;
        std::uint32_t stamp = 0;  // the cut that last marked it
    };
    static constexpr std::uint16_t kNoPattern = 0xFFFF;
    // Per position, the patterns whose first occurrence starts there, and those whose ACK it
    // is (intrusive lists through Hot), so that a cut finds the patterns it touches by looking
    // at the bytes it removes.
    std::vector<std::uint16_t> firstHead;
    std::vector<std::uint16_t> ackHead;
    std::vector<std::uint16_t> affected;
    std::uint32_t cutStamp = 0;
    // The patterns that occur in the message (found, or made by joins); only they are reset for
    // the next message, so that setting up costs what the message holds, not the table.
    std::vector<std::uint16_t> touched;
    std::vector<std::uint8_t> isTouched;
    void touch(const Pattern& pattern) {
        const auto q = static_cast<std::uint16_t>(&pattern - patterns.data());
        if (isTouched[q]) return;
        isTouched[q] = 1;
        touched.push_back(q);
    }

    void unlist(std::vector<std::uint16_t>& heads, Index at, std::uint16_t q,
                std::uint16_t Hot::*link) {
        std::uint16_t* slot = &heads[at];
        while (*slot != q) slot = &(hot[*slot].*link);
        *slot = hot[q].*link;
    }
    void list(std::vector<std::uint16_t>& heads, Index at, std::uint16_t q,
              std::uint16_t Hot::*link) {
        hot[q].*link = heads[at];
        heads[at] = q;
    }
    std::vector<Hot> hot;
    Hot& hotOf(const Pattern& pattern) {
        return hot[static_cast<std::size_t>(&pattern - patterns.data())];
    }
    const Hot& hotOf(const Pattern& pattern) const {
        return hot[static_cast<std::size_t>(&pattern - patterns.data())];
    }

    // The table's mnemonics in search order, then the barcode mnemonic.
    std::vector<Pattern> patterns;
    std::size_t barcode = 0;
    std::array<std::vector<std::uint16_t>, 256> byFirstByte;
    // Mnemonics of four bytes or more by a hash of their first four; the shorter ones by their
    // first byte.
    static constexpr unsigned kPrefixBucketBits = 7;
    std::array<std::vector<std::uint16_t>, std::size_t{1} << kPrefixBucketBits> byPrefix;
    std::array<std::vector<std::uint16_t>, 256> shortByFirstByte;
    std::array<std::uint8_t, 256> firstBytes{};  // whether some mnemonic starts with the byte
    // Which two-byte starts some mnemonic has (a one-byte mnemonic marks every pair it starts).
    std::vector<std::uint64_t> pairs = std::vector<std::uint64_t>(65536 / 64);
    std::vector<std::uint64_t> insidePairs = std::vector<std::uint64_t>(65536 / 64);
    std::size_t longest = 0;
    // Mnemonics whose first occurrence has an ACK after it, by table position.
    std::vector<std::uint64_t> ready;

    // The remainder: bytes of the message still present, as a doubly linked list.
    ByteSpan bytes;
    std::vector<Index> next;
    std::vector<Index> prev;
    std::vector<std::uint8_t> present;
    std::vector<Index> ackParent;  // next present ACK at or after a position
    std::size_t remaining = 0;
    // The bytes around a join, with their positions: `longest` slots on each side.
    std::vector<Index> joinPositions;
    Bytes joinWindow;

    // The frame test of the first "MSGGET" depends only on the bytes from its SYN to its GS.
    bool frameKnown = false;
    Index frameMnemonic = kNone;
    bool frameFound = false;
    Index frameSyn = kNone;
    Index frameGs = kNone;
    Index frameWindowBegin = 0;
    Index frameWindowEnd = 0;
    std::int32_t frameLength = 0;
    std::uint8_t frameCode = 0;

    void configure(const std::vector<CommandName_Type>& table) {
        patterns.clear();
        for (auto& list : byFirstByte) list.clear();
        for (auto& list : byPrefix) list.clear();
        for (auto& list : shortByFirstByte) list.clear();
        firstBytes.fill(0);
        longest = kBarcodeMnemonic.size();
        for (const CommandName_Type& entry : table) {
            Pattern pattern;
            pattern.text.assign(entry.ns.begin(), entry.ns.end());
            pattern.kind = entry.rt;
            patterns.push_back(std::move(pattern));
        }
        Pattern frame;
        frame.text.assign(kBarcodeMnemonic.begin(), kBarcodeMnemonic.end());
        frame.kind = RequestTypeDecoderDecode;
        patterns.push_back(std::move(frame));
        barcode = patterns.size() - 1;
        hot.assign(patterns.size(), Hot{});
        touched.clear();
        isTouched.assign(patterns.size(), 0);
        cutStamp = 0;
        std::fill(pairs.begin(), pairs.end(), 0);
        std::fill(insidePairs.begin(), insidePairs.end(), 0);
        for (std::size_t q = 0; q < patterns.size(); ++q) {
            const Bytes& text = patterns[q].text;
            if (text.empty()) continue;  // never found
            byFirstByte[text[0]].push_back(static_cast<std::uint16_t>(q));
            if (text.size() >= 4) {
                byPrefix[bucketOf(word(text.data()))].push_back(static_cast<std::uint16_t>(q));
            } else {
                shortByFirstByte[text[0]].push_back(static_cast<std::uint16_t>(q));
            }
            firstBytes[text[0]] = 1;
            longest = std::max(longest, text.size());
            for (std::size_t k = 1; k < text.size(); ++k) {
                const unsigned pair = (unsigned{text[k - 1]} << 8) | text[k];
                insidePairs[pair / 64] |= std::uint64_t{1} << (pair % 64);
            }
            for (unsigned second = 0; second < 256; ++second) {
                if (text.size() > 1 && second != text[1]) continue;
                const unsigned pair = (unsigned{text[0]} << 8) | second;
                pairs[pair / 64] |= std::uint64_t{1} << (pair % 64);
            }
        }
        ready.assign(patterns.size() / 64 + 1, 0);
        affected.resize(patterns.size());
        joinPositions.resize(2 * longest);
        joinWindow.resize(2 * longest);
    }

    // Whether a mnemonic may start with these two bytes.
    bool mayStartWith(std::uint8_t first, std::uint8_t second) const {
        const unsigned pair = (unsigned{first} << 8) | second;
        return (pairs[pair / 64] >> (pair % 64)) & 1;
    }

    static std::uint32_t word(const std::uint8_t* at) {
        std::uint32_t value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    static std::size_t bucketOf(std::uint32_t prefix) {
        return (prefix * 0x9E3779B1u) >> (32 - kPrefixBucketBits);
    }

    // The mnemonics that occur at i, at least four bytes before the end: those of four bytes or
    // more are looked up by their first four, the shorter ones by their first byte.
    void addLongOccurrences(ByteSpan message, std::size_t i) {
        const std::uint32_t prefix = word(message.data() + i);
        for (std::uint16_t q : byPrefix[bucketOf(prefix)]) {
            Pattern& pattern = patterns[q];
            const std::size_t length = pattern.text.size();
            if (word(pattern.text.data()) != prefix || i + length > message.size()) continue;
            std::size_t k = 4;
            while (k < length && message[i + k] == pattern.text[k]) ++k;
            if (k == length) {
                touch(pattern);
                pattern.starts.push_back(static_cast<Index>(i));
            }
        }
        for (std::uint16_t q : shortByFirstByte[message[i]]) addIfAt(message, i, patterns[q]);
    }

    void addIfAt(ByteSpan message, std::size_t i, Pattern& pattern) {
        const std::size_t length = pattern.text.size();
        if (i + length > message.size()) return;
        std::size_t k = 1;
        while (k < length && message[i + k] == pattern.text[k]) ++k;
        if (k == length) {
            touch(pattern);
            pattern.starts.push_back(static_cast<Index>(i));
        }
    }

    void addOccurrences(ByteSpan message, std::size_t i) {
        for (std::uint16_t q : byFirstByte[message[i]]) addIfAt(message, i, patterns[q]);
    }

    // Whether two bytes follow each other inside some mnemonic: only then can a cut between
    // them make a new occurrence.
    bool joinsInside(std::uint8_t first, std::uint8_t second) const {
        const unsigned pair = (unsigned{first} << 8) | second;
        return (insidePairs[pair / 64] >> (pair % 64)) & 1;
    }

    // Keeps the lists and the ready set in step with a pattern's first occurrence and ACK; called
    // after every change of them.
    void track(const Pattern& pattern) {
        const auto q = static_cast<std::uint16_t>(&pattern - patterns.data());
        Hot& h = hot[q];
        if (h.listedFirst != h.first) {
            if (h.listedFirst != kNone) unlist(firstHead, h.listedFirst, q, &Hot::nextSameFirst);
            if (h.first != kNone) list(firstHead, h.first, q, &Hot::nextSameFirst);
            h.listedFirst = h.first;
        }
        if (h.listedAck != h.ack) {
            if (h.listedAck != kNone) unlist(ackHead, h.listedAck, q, &Hot::nextSameAck);
            if (h.ack != kNone) list(ackHead, h.ack, q, &Hot::nextSameAck);
            h.listedAck = h.ack;
        }
        if (q == barcode) return;
        const std::uint64_t bit = std::uint64_t{1} << (q % 64);
        if (h.first != kNone && h.ack != kNone) {
            ready[q / 64] |= bit;
        } else {
            ready[q / 64] &= ~bit;
        }
    }

    const Pattern* firstReady() const {
        for (std::size_t w = 0; w < ready.size(); ++w) {
            if (ready[w] != 0) {
                return &patterns[w * 64 + static_cast<std::size_t>(__builtin_ctzll(ready[w]))];
            }
        }
        return nullptr;
    }

    // --- Indexed path ---

    bool presentAt(Index position) const { return present[position] != 0; }

    Index findAck(std::size_t from) {
        if (from >= bytes.size()) return kNone;
        Index at = static_cast<Index>(from);
        while (ackParent[at] != at) {
            ackParent[at] = ackParent[ackParent[at]];
            at = ackParent[at];
        }
        return at == bytes.size() ? kNone : at;
    }

    // Whether the remainder runs from a to b (a present) without a gap.
    bool contiguous(Index a, Index b) const {
        for (Index at = a; at < b; ++at) {
            if (next[at] != at + 1) return false;
        }
        return true;
    }

    // Whether the pattern occurs at `start` in the remainder; `last` gets its last byte.
    bool matchAt(const Pattern& pattern, Index start, Index& last) const {
        if (!presentAt(start)) return false;
        const std::size_t length = pattern.text.size();
        if (start + length <= bytes.size()) {
            const auto end = static_cast<Index>(start + length - 1);
            if (contiguous(start, end)) {
                for (std::size_t k = 0; k < length; ++k) {
                    if (bytes[start + k] != pattern.text[k]) return false;
                }
                last = end;
                return true;
            }
        }
        Index at = start;
        for (std::size_t k = 0;; ++k) {
            if (bytes[at] != pattern.text[k]) return false;
            if (k + 1 == length) break;
            at = next[at];
            if (at == kNone) return false;
        }
        last = at;
        return true;
    }

    void refreshFirst(Pattern& pattern) {
        const auto later = std::greater<Index>();
        for (;;) {
            const bool listed = pattern.head < pattern.starts.size();
            const bool joined = !pattern.joined.empty();
            if (!listed && !joined) {
                hotOf(pattern).first = hotOf(pattern).last = hotOf(pattern).ack = kNone;
                track(pattern);
                return;
            }
            const bool fromList =
                listed && (!joined || pattern.starts[pattern.head] <= pattern.joined.front());
            const Index candidate =
                fromList ? pattern.starts[pattern.head] : pattern.joined.front();
            Index last = kNone;
            if (matchAt(pattern, candidate, last)) {
                hotOf(pattern).first = candidate;
                hotOf(pattern).last = last;
                hotOf(pattern).ack = findAck(std::size_t{last} + 1);
                track(pattern);
                return;
            }
            if (fromList) {
                ++pattern.head;
            } else {
                std::pop_heap(pattern.joined.begin(), pattern.joined.end(), later);
                pattern.joined.pop_back();
            }
        }
    }

    // Cuts the remainder's bytes from a to b (both present) out of the list.
    void cut(Index a, Index b) {
        const Index before = prev[a];
        const Index after = next[b];
        if (++cutStamp == 0) {  // wrapped: no mark may look current
            for (Hot& h : hot) h.stamp = 0;
            cutStamp = 1;
        }
        const std::uint32_t stamp = cutStamp;
        std::size_t marked = 0;
        const auto mark = [&](std::uint16_t q) {
            if (hot[q].stamp == stamp) return;
            hot[q].stamp = stamp;
            affected[marked++] = q;
        };
        // First occurrences that start in front of the cut and reach into it.
        Index back = before;
        for (std::size_t k = 0; k + 1 < longest && back != kNone; ++k, back = prev[back]) {
            for (std::uint16_t q = firstHead[back]; q != kNoPattern; q = hot[q].nextSameFirst) {
                if (hot[q].last >= a) mark(q);
            }
        }
        // What starts inside it, and the patterns whose ACK it removes.
        const auto drop = [&](Index position) {
            present[position] = 0;
            for (std::uint16_t q = firstHead[position]; q != kNoPattern; q = hot[q].nextSameFirst) {
                mark(q);
            }
            if (bytes[position] == kAck) {
                ++ackParent[position];  // a present ACK is its own root
                for (std::uint16_t q = ackHead[position]; q != kNoPattern; q = hot[q].nextSameAck) {
                    mark(q);
                }
            }
        };
        if (contiguous(a, b)) {
            for (Index position = a; position <= b; ++position) drop(position);
            remaining -= b - a + 1;
        } else {
            for (Index position = a;; position = next[position]) {
                drop(position);
                --remaining;
                if (position == b) break;
            }
        }
        if (before != kNone) next[before] = after;
        if (after != kNone) prev[after] = before;

        if (frameKnown && a <= frameWindowEnd && b >= frameWindowBegin) frameKnown = false;
        for (std::size_t k = 0; k < marked; ++k) {
            const std::uint16_t q = affected[k];
            Hot& h = hot[q];
            if (h.first <= b && h.last >= a) {
                refreshFirst(patterns[q]);
            } else {
                h.ack = findAck(std::size_t{h.last} + 1);
                track(patterns[q]);
            }
        }
        // New occurrences can only start in the few bytes in front of the join: copy the bytes
        // around it and look for the mnemonics that cross it.
        if (before == kNone || after == kNone || longest < 2) return;
        if (!joinsInside(bytes[before], bytes[after])) return;
        const std::size_t middle = longest;
        Index* const positions = joinPositions.data();
        std::uint8_t* const window = joinWindow.data();
        std::size_t behind = 0;  // bytes in front of the join
        for (Index at = before; at != kNone && behind + 1 < longest; at = prev[at]) {
            positions[middle - 1 - behind] = at;
            ++behind;
        }
        const std::size_t origin = middle - behind;
        std::size_t size = middle;
        for (Index at = after; at != kNone && size - middle + 1 < longest; at = next[at]) {
            positions[size++] = at;
        }
        for (std::size_t k = origin; k < size; ++k) window[k] = bytes[positions[k]];
        const auto later = std::greater<Index>();
        const auto found = [&](Pattern& pattern, std::size_t k) {
            const Index start = positions[k];
            touch(pattern);
            pattern.joined.push_back(start);
            std::push_heap(pattern.joined.begin(), pattern.joined.end(), later);
            if (hotOf(pattern).first == kNone || start < hotOf(pattern).first) {
                hotOf(pattern).first = start;
                hotOf(pattern).last = positions[k + pattern.text.size() - 1];
                hotOf(pattern).ack = findAck(std::size_t{hotOf(pattern).last} + 1);
                track(pattern);
            }
        };
        // A match must cross the join and end inside the window. The window has room for a
        // four-byte word at every start in front of the join.
        const auto crosses = [&](std::size_t k, std::size_t length) {
            return k + length > middle && k + length <= size;
        };
        for (std::size_t k = origin; k < middle; ++k) {
            const std::uint32_t prefix = word(window + k);
            for (std::uint16_t q : byPrefix[bucketOf(prefix)]) {
                Pattern& pattern = patterns[q];
                const std::size_t length = pattern.text.size();
                if (word(pattern.text.data()) != prefix || !crosses(k, length)) continue;
                std::size_t same = 4;
                while (same < length && window[k + same] == pattern.text[same]) ++same;
                if (same == length) found(pattern, k);
            }
            for (std::uint16_t q : shortByFirstByte[window[k]]) {
                Pattern& pattern = patterns[q];
                const std::size_t length = pattern.text.size();
                if (!crosses(k, length)) continue;
                std::size_t same = 1;
                while (same < length && window[k + same] == pattern.text[same]) ++same;
                if (same == length) found(pattern, k);
            }
        }
    }

    // Tests whether the first "MSGGET" of the remainder starts a barcode frame.
    void checkFrame() {
        const Index p = hot[barcode].first;
        if (frameKnown && frameMnemonic == p) return;
        frameKnown = true;
        frameMnemonic = p;
        frameFound = false;
        frameWindowBegin = 0;
        frameWindowEnd = static_cast<Index>(bytes.size() - 1);
        if (p == kNone) return;
        Index back[kMnemonicOffset + 1];
        back[0] = p;
        for (std::size_t k = 1; k <= kMnemonicOffset; ++k) {
            back[k] = prev[back[k - 1]];
            if (back[k] == kNone) return;
        }
        frameWindowBegin = back[kMnemonicOffset];
        Index forward[kGsOffset + 1];
        forward[0] = p;
        for (std::size_t k = 1; k <= kGsOffset; ++k) {
            forward[k] = next[forward[k - 1]];
            if (forward[k] == kNone) return;
        }
        frameWindowEnd = forward[kGsOffset];
        if (bytes[back[7]] != kSyn || bytes[back[6]] != kFrameMark || bytes[back[1]] != kCr ||
            bytes[forward[kGsOffset]] != kGs) {
            return;
        }
        std::uint8_t digits[kLengthDigits];
        for (std::size_t k = 0; k < kLengthDigits; ++k)
            digits[k] = bytes[forward[kLengthOffset + k]];
        frameFound = true;
        frameSyn = back[kMnemonicOffset];
        frameGs = forward[kGsOffset];
        frameLength = readInteger(ByteSpan(digits, kLengthDigits));
        frameCode = bytes[forward[kLengthOffset + kLengthDigits]];
    }

    bool indexed(ByteSpan message, std::size_t cutFrom, std::size_t cutTo, FoundItems& out) {
        bytes = message;
        const std::size_t n = message.size();
        next.resize(n);
        prev.resize(n);
        present.assign(n, 1);
        ackParent.resize(n + 1);
        // In blocks of eight, which the compiler turns into vector stores.
        std::size_t block = 0;
        for (; block + 8 <= n; block += 8) {
            for (std::size_t k = 0; k < 8; ++k) {
                next[block + k] = static_cast<Index>(block + k + 1);
                prev[block + k] = static_cast<Index>(block + k - 1);
            }
        }
        for (; block < n; ++block) {
            next[block] = static_cast<Index>(block + 1);
            prev[block] = static_cast<Index>(block - 1);
        }
        next[n - 1] = kNone;
        prev[0] = kNone;
        // Every position starts out pointing straight at the next ACK.
        ackParent[n] = static_cast<Index>(n);
        for (std::size_t i = n; i-- > 0;) {
            ackParent[i] = message[i] == kAck ? static_cast<Index>(i) : ackParent[i + 1];
        }
        remaining = n;
        frameKnown = false;

        // Patterns the last message did not touch are still as configure left them; stamps go
        // on counting, so none left from the last message looks current.
        for (const std::uint16_t q : touched) {
            Pattern& pattern = patterns[q];
            pattern.starts.clear();
            pattern.head = 0;
            pattern.joined.clear();
            const std::uint32_t stamp = hot[q].stamp;
            hot[q] = Hot{};
            hot[q].stamp = stamp;
            ready[q / 64] &= ~(std::uint64_t{1} << (q % 64));
            isTouched[q] = 0;
        }
        touched.clear();
        firstHead.assign(n, kNoPattern);
        ackHead.assign(n, kNoPattern);
        const std::size_t tail = n >= 4 ? n - 3 : 0;  // where fewer than four bytes are left
        for (std::size_t i = 0; i < tail; ++i) {
            if (firstBytes[message[i]] && mayStartWith(message[i], message[i + 1])) {
                addLongOccurrences(message, i);
            }
        }
        for (std::size_t i = tail; i < n; ++i) addOccurrences(message, i);
        for (std::size_t k = 0; k < touched.size(); ++k) refreshFirst(patterns[touched[k]]);
        if (cutFrom != npos) {
            cut(static_cast<Index>(cutFrom), static_cast<Index>(cutTo));
        }

        while (remaining != 0) {
            if (remaining >= kFrameMinimum && hot[barcode].first != kNone) {
                checkFrame();
                if (frameFound) {
                    if (frameLength < 0) return false;
                    beginItem(out, RequestTypeDecoderDecode, 0);
                    out.items.back().symbologyCode = frameCode;
                    Index end = frameGs;
                    for (std::int32_t k = 0; k < frameLength; ++k) {
                        end = next[end];
                        if (end == kNone) return false;  // shorter than declared
                        out.arena.push_back(bytes[end]);
                    }
                    endItem(out);
                    cut(frameSyn, end);
                    continue;
                }
            }
            const Pattern* found = firstReady();
            if (found == nullptr) break;
            const Index first = hotOf(*found).first;
            const Index ack = hotOf(*found).ack;
            beginItem(out, found->kind, found->text.size());
            if (contiguous(first, ack)) {
                const ByteSpan item = bytes.subspan(first, ack - first);
                out.arena.insert(out.arena.end(), item.begin(), item.end());
            } else {
                for (Index at = first; at != ack; at = next[at]) out.arena.push_back(bytes[at]);
            }
            endItem(out);
            cut(first, ack);
        }
        return true;
    }
};

}  // namespace

struct MnemonicSearch::Engine : IndexedSearch<std::uint32_t> {};

// --- Answers that stand apart ------------------------------------------------------------------
//
// The items of a message come straight from its occurrences when no cut can change them:
//   - no mnemonic holds an ACK, and the message holds no "MSGGET" (so no frame, now or after a
//     cut);
//   - between one ACK and the next (or the message start) there is at most one occurrence;
//   - the byte in front of each occurrence is an ACK, the message start, or a byte that no
//     mnemonic has anywhere but at its end.
// Then every answer is an occurrence and the rest of its stretch up to the ACK. Cutting one out
// joins the byte in front of it (an ACK, the start, or such a byte) to what follows, and no
// mnemonic can cross that join; each occurrence keeps its own ACK; so each table entry takes its
// occurrences in position order, and the items come out entry by entry. Occurrences after the last
// ACK never have one after them and play no part. Anything else goes to the indexed search.
//
// The occurrences are found by looking at every (shortest - 1)-th pair of bytes: every occurrence
// covers one of them at an offset below that, which a table of pairs gives.
struct MnemonicSearch::Quick {
    static constexpr std::size_t kMaxStep = 8;  // offsets per pair, in a byte
    static constexpr std::uint16_t kNoPattern = 0xFFFF;

    bool usable = false;
    std::size_t shortest = npos;  // of the table's mnemonics
    std::size_t step = 1;
    std::vector<Bytes> texts;  // the table's, then "MSGGET"
    std::size_t barcode = 0;
    struct Info {
        std::uint64_t head = 0;  // the first eight bytes (fewer: zeros)
        std::uint64_t mask = 0;  // of the bytes it has
        std::uint32_t length = 0;
        RequestType kind = RequestTypeUndefined;
    };
    std::vector<Info> info;
    // By the pair of bytes at a position (first byte low): the offsets at which it starts within
    // the first `step` bytes of some mnemonic.
    std::vector<std::uint8_t> pairOffsets = std::vector<std::uint8_t>(65536);
    std::array<std::uint8_t, 256> followable{};
    // Mnemonics of four bytes or more by their first four, in an open-addressed table (one slot
    // per distinct first four, its mnemonics a run of `candidates`); the shorter ones by their
    // first byte, each list a run of `shortCandidates`.
    struct Slot {
        std::uint32_t prefix = 0;
        std::uint16_t first = 0;  // in candidates
        std::uint16_t count = 0;  // 0: empty slot
    };
    std::vector<Slot> slots;
    std::size_t slotMask = 0;
    std::array<std::uint32_t, 257> shortStart{};
    std::vector<std::uint16_t> candidates;
    std::vector<std::uint16_t> shortCandidates;
    bool anyShort = false;

    struct Answer {
        std::size_t at;
        std::size_t ack;
        std::uint16_t q;
    };
    std::vector<Answer> answers;
    std::vector<std::uint32_t> hits;   // sampled positions some mnemonic may cover
    std::vector<std::uint32_t> count;  // per pattern, kept at zero between messages
    std::vector<std::uint16_t> kindsSeen;

    static std::uint32_t word(const std::uint8_t* at) {
        std::uint32_t value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    static std::uint64_t word64(const std::uint8_t* at) {
        std::uint64_t value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    static std::size_t hashOf(std::uint32_t prefix) { return (prefix * 0x9E3779B1u) >> 16; }
    static unsigned pairAt(const std::uint8_t* at) {
        return unsigned{at[0]} | unsigned{at[1]} << 8;
    }

    void configure(const std::vector<CommandName_Type>& table) {
        texts.clear();
        info.clear();
        std::fill(pairOffsets.begin(), pairOffsets.end(), 0);
        followable.fill(0);
        for (const CommandName_Type& entry : table) {
            texts.emplace_back(entry.ns.begin(), entry.ns.end());
            info.push_back({0, 0, static_cast<std::uint32_t>(entry.ns.size()), entry.rt});
        }
        texts.emplace_back(kBarcodeMnemonic.begin(), kBarcodeMnemonic.end());
        info.push_back(
            {0, 0, static_cast<std::uint32_t>(kBarcodeMnemonic.size()), RequestTypeDecoderDecode});
        barcode = texts.size() - 1;
        count.assign(texts.size(), 0);

        usable = true;
        shortest = npos;
        std::size_t minimum = kBarcodeMnemonic.size();
        for (std::size_t q = 0; q < texts.size(); ++q) {
            const Bytes& text = texts[q];
            if (text.empty()) continue;
            if (std::find(text.begin(), text.end(), kAck) != text.end()) usable = false;
            if (q != barcode) {
                shortest = std::min(shortest, text.size());
                if (text == texts.back()) usable = false;  // an answer named "MSGGET"
            }
            minimum = std::min(minimum, text.size());
        }
        if (minimum < 2 || shortest == npos) usable = false;
        if (!usable) return;
        step = std::min(minimum - 1, kMaxStep);

        std::vector<std::pair<std::uint32_t, std::vector<std::uint16_t>>> byPrefix;
        std::vector<std::vector<std::uint16_t>> shorts(256);
        for (std::size_t q = 0; q < texts.size(); ++q) {
            const Bytes& text = texts[q];
            if (text.empty()) continue;
            // Of two equal mnemonics the first always wins: the later one is never looked for.
            if (std::find(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(q), text) !=
                texts.begin() + static_cast<std::ptrdiff_t>(q)) {
                continue;
            }
            const auto id = static_cast<std::uint16_t>(q);
            if (text.size() >= 4) {
                const std::uint32_t prefix = word(text.data());
                auto it = std::find_if(byPrefix.begin(), byPrefix.end(),
                                       [&](const auto& entry) { return entry.first == prefix; });
                if (it == byPrefix.end()) it = byPrefix.insert(byPrefix.end(), {prefix, {}});
                it->second.push_back(id);
            } else {
                shorts[text[0]].push_back(id);
            }
            for (std::size_t k = 0; k < text.size() && k < 8; ++k) {
                info[q].head |= std::uint64_t{text[k]} << (8 * k);
                info[q].mask |= std::uint64_t{0xFF} << (8 * k);
            }
            for (std::size_t k = 0; k + 1 < text.size(); ++k) {
                followable[text[k]] = 1;
                if (k < step) {
                    pairOffsets[pairAt(text.data() + k)] |= static_cast<std::uint8_t>(1U << k);
                }
            }
        }
        std::size_t size = 16;
        while (size < 4 * byPrefix.size()) size *= 2;
        slots.assign(size, Slot{});
        slotMask = size - 1;
        candidates.clear();
        for (const auto& [prefix, ids] : byPrefix) {
            std::size_t at = hashOf(prefix) & slotMask;
            while (slots[at].count != 0) at = (at + 1) & slotMask;
            slots[at] = {prefix, static_cast<std::uint16_t>(candidates.size()),
                         static_cast<std::uint16_t>(ids.size())};
            candidates.insert(candidates.end(), ids.begin(), ids.end());
        }
        shortCandidates.clear();
        anyShort = false;
        for (std::size_t b = 0; b < 256; ++b) {
            shortStart[b] = static_cast<std::uint32_t>(shortCandidates.size());
            shortCandidates.insert(shortCandidates.end(), shorts[b].begin(), shorts[b].end());
            anyShort = anyShort || !shorts[b].empty();
        }
        shortStart[256] = static_cast<std::uint32_t>(shortCandidates.size());
    }

    bool matches(ByteSpan m, std::size_t at, std::uint16_t q) const {
        const Info& i = info[q];
        const std::size_t left = m.size() - at;
        if (i.length > left) return false;
        if (left >= 8) {
            if ((word64(m.data() + at) & i.mask) != i.head) return false;
            return i.length <= 8 ||
                   std::memcmp(m.data() + at + 8, texts[q].data() + 8, i.length - 8) == 0;
        }
        return std::memcmp(m.data() + at, texts[q].data(), i.length) == 0;
    }

    // The mnemonic that occurs at `at`, kNoPattern for none; false when two do.
    bool matchAt(ByteSpan m, std::size_t at, std::uint16_t& found) const {
        found = kNoPattern;
        if (m.size() - at >= 4) {
            const std::uint32_t prefix = word(m.data() + at);
            for (std::size_t s = hashOf(prefix) & slotMask; slots[s].count != 0;
                 s = (s + 1) & slotMask) {
                const Slot& slot = slots[s];
                if (slot.prefix != prefix) continue;
                const std::uint32_t end = std::uint32_t{slot.first} + slot.count;
                for (std::uint32_t k = slot.first; k < end; ++k) {
                    const std::uint16_t q = candidates[k];
                    if (!matches(m, at, q)) continue;
                    if (found != kNoPattern) return false;
                    found = q;
                }
                break;
            }
        }
        if (!anyShort) return true;
        for (std::uint32_t k = shortStart[m[at]]; k < shortStart[m[at] + 1]; ++k) {
            const std::uint16_t q = shortCandidates[k];
            if (!matches(m, at, q)) continue;
            if (found != kNoPattern) return false;
            found = q;
        }
        return true;
    }

    // The items of `m` in `out` (in place), or false when the indexed search must find them.
    bool scan(ByteSpan m, FoundItems& out) {
        if (!usable) return false;
        const std::size_t n = m.size();
        if (n < 2) return false;
        const void* last = memrchr(m.data(), kAck, n);
        // Without an ACK no answer ends; only a frame could be found.
        const std::size_t lastAck =
            last == nullptr
                ? npos
                : static_cast<std::size_t>(static_cast<const std::uint8_t*>(last) - m.data());
        // The sampled positions that some mnemonic may cover, gathered without branching.
        const std::size_t samples = n - 1 < step ? 0 : (n - 1 - step) / step + 1;
        hits.resize(samples + 1);
        std::size_t found = 0;
        for (std::size_t k = 0, p = step - 1; k < samples; ++k, p += step) {
            hits[found] = static_cast<std::uint32_t>(p);
            found += pairOffsets[pairAt(m.data() + p)] != 0;
        }
        answers.clear();
        std::size_t previousAck = 0;  // the ACK of the last answer
        bool previous = false;
        for (std::size_t h = 0; h < found; ++h) {
            const std::size_t p = hits[h];
            unsigned offsets = pairOffsets[pairAt(m.data() + p)];
            while (offsets != 0) {
                // Highest offset first: the starts come in position order.
                const unsigned offset = 31U - static_cast<unsigned>(__builtin_clz(offsets));
                offsets &= ~(1U << offset);
                if (offset > p) continue;
                const std::size_t at = p - offset;
                std::uint16_t q = kNoPattern;
                if (!matchAt(m, at, q)) return false;
                if (q == kNoPattern) continue;
                if (q == barcode) return false;
                if (previous && at < previousAck) return false;  // two in one stretch
                if (lastAck == npos || at > lastAck) continue;   // no ACK behind it
                if (at > 0 && m[at - 1] != kAck && followable[m[at - 1]]) return false;
                // No mnemonic holds an ACK, so this one ends before the last ACK.
                std::size_t ack = at + info[q].length;
                while (m[ack] != kAck) ++ack;
                answers.push_back({at, ack, q});
                previousAck = ack;
                previous = true;
            }
        }
        emit(m, out);
        return true;
    }

    // The answers entry by entry, each entry's in position order.
    void emit(ByteSpan m, FoundItems& out) {
        out.place = m;
        const std::size_t base = out.items.size();
        out.items.resize(base + answers.size());
        FoundItems::Item* const items = out.items.data() + base;
        const auto put = [&](std::size_t slot, const Answer& a) {
            const Info& i = info[a.q];
            items[slot] = {i.kind, static_cast<std::uint32_t>(a.at),
                           static_cast<std::uint32_t>(a.ack - a.at), i.length, /*inPlace=*/true};
        };
        kindsSeen.clear();
        for (const Answer& a : answers) {
            if (count[a.q]++ == 0) kindsSeen.push_back(a.q);
        }
        if (kindsSeen.size() <= 1) {
            for (const std::uint16_t q : kindsSeen) count[q] = 0;
            for (std::size_t k = 0; k < answers.size(); ++k) put(k, answers[k]);
            return;
        }
        std::sort(kindsSeen.begin(), kindsSeen.end());
        std::uint32_t start = 0;
        for (const std::uint16_t q : kindsSeen) {
            const std::uint32_t entries = count[q];
            count[q] = start;
            start += entries;
        }
        for (const Answer& a : answers) put(count[a.q]++, a);
        for (const std::uint16_t q : kindsSeen) count[q] = 0;
    }
};

MnemonicSearch::MnemonicSearch()
    : engine_(std::make_unique<Engine>()), quick_(std::make_unique<Quick>()) {
    engine_->configure({});
    quick_->configure({});
}

MnemonicSearch::~MnemonicSearch() = default;

void MnemonicSearch::configure(const std::vector<CommandName_Type>& table) {
    if (table.size() <= kMaxMnemonics) {
        engine_->configure(table);
        quick_->configure(table);
    } else {
        const std::vector<CommandName_Type> first(
            table.begin(), table.begin() + static_cast<std::ptrdiff_t>(kMaxMnemonics));
        engine_->configure(first);
        quick_->configure(first);
    }
}

std::size_t MnemonicSearch::shortestItem() const {
    return std::min(quick_->shortest, kFrameMinimum);
}

void FoundItems::keep() {
    bool any = false;
    for (const Item& item : items) any = any || item.inPlace;
    if (!any) return;
    const std::size_t base = arena.size();
    arena.insert(arena.end(), place.begin(), place.end());
    for (Item& item : items) {
        if (!item.inPlace) continue;
        item.offset += static_cast<std::uint32_t>(base);
        item.inPlace = false;
    }
    place = {};
}

// Frames at the start or the end of the message are taken straight from the contiguous bytes;
// everything else goes to the indexed search.
bool MnemonicSearch::scan(ByteSpan message, FoundItems& out) {
    const bool kept = scanInPlace(message, out);
    out.keep();
    return kept;
}

bool MnemonicSearch::scanInPlace(ByteSpan message, FoundItems& out) {
    ByteSpan rest = message;
    while (rest.size() >= kFrameMinimum) {
        const std::size_t p = findBytes(rest, asBytes(kBarcodeMnemonic));
        if (p == npos || p < kMnemonicOffset || p + kGsOffset >= rest.size()) break;
        if (rest[p - 7] != kSyn || rest[p - 6] != kFrameMark || rest[p - 1] != kCr ||
            rest[p + kGsOffset] != kGs) {
            break;
        }
        const std::int32_t length = readInteger(rest.subspan(p + kLengthOffset, kLengthDigits));
        const std::size_t dataStart = p + kGsOffset + 1;
        if (length < 0 || static_cast<std::size_t>(length) > rest.size() - dataStart) {
            return false;
        }
        const ByteSpan data = rest.subspan(dataStart, static_cast<std::size_t>(length));
        addItem(out, RequestTypeDecoderDecode, 0, data);
        out.items.back().symbologyCode = rest[p + kLengthOffset + kLengthDigits];
        const std::size_t syn = p - kMnemonicOffset;
        const std::size_t end = dataStart + data.size();
        if (syn == 0) {
            rest = rest.subspan(end);
        } else if (end == rest.size()) {
            rest = rest.first(syn);
        } else {
            return engine_->indexed(rest, syn, end - 1, out);
        }
    }
    if (rest.empty()) return true;
    // Too short for any mnemonic and for a frame: nothing to find.
    if (rest.size() < kFrameMinimum && (quick_->shortest == npos || rest.size() < quick_->shortest))
        return true;
    const std::size_t before = out.items.size();
    if (quick_->scan(rest, out)) return true;
    out.items.resize(before);
    return engine_->indexed(rest, npos, npos, out);
}

}  // namespace trevano::decoder
