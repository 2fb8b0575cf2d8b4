#include "processors/MnemonicSearch.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string_view>

// How the search works.
//
// One pass over the message finds every occurrence of every mnemonic (the table's and "MSGGET"):
// a pair of bytes at every stride-th position is looked up in a table of the pairs that stand in
// the first `stride` bytes of some mnemonic, and each candidate start is checked by a hash of its
// first four bytes. Each mnemonic keeps its occurrences in position order.
//
// The remainder is the message less the bytes cut so far: a flag per byte, and for each run of
// cut bytes, at its two ends, the bytes still present around it. Occurrences are checked lazily:
// a mnemonic's candidate is its earliest occurrence not yet found to be broken, and it is checked
// only when it would be taken. Bytes only ever leave, so a broken occurrence stays broken, and
// the earliest candidate never ends after the true first occurrence; so the earliest entry whose
// candidate ends before the last ACK (a set of bits over the table) is the entry the step takes
// once its candidate checks out.
//
// A cut can make new occurrences only across its join, within the longest mnemonic less one
// bytes on each side, and only of the mnemonics that hold the two bytes that meet in a row: just
// those are checked, outwards from the join, and what is found joins the mnemonic's candidates.
//
// The answer's ACK is the first one after its mnemonic; the last ACK of the remainder moves back
// only when a cut takes it, over bytes it never passes again. So a message costs one pass, plus
// per cut the bytes cut and a constant amount of work around the join.

namespace trevano::decoder {

namespace {

constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kSyn = 0x16;
constexpr std::uint8_t kFrameMark = 0xFE;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kGs = 0x1D;
constexpr std::string_view kBarcodeMnemonic = "MSGGET";
// Frame layout, from the mnemonic's position p: SYN at p-7, 0xFE at p-6, CR at p-1, four length
// digits at p+6, the symbology code at p+10, GS at p+13, data from p+14.
constexpr std::size_t kLengthOffset = 6;
constexpr std::size_t kLengthDigits = 4;
constexpr std::size_t kGsOffset = 13;
constexpr std::size_t kFrameMinimum = 21;

bool isSpace(std::uint8_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::uint32_t word(const std::uint8_t* at) {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
std::uint64_t word64(const std::uint8_t* at) {
    std::uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
unsigned pairAt(const std::uint8_t* at) {
    return unsigned{at[0]} | unsigned{at[1]} << 8;
}

// Whether the `count` flags from `at` are all set (1). Reads exactly those bytes, in two loads
// that overlap: a wider load over flags just cleared one by one would wait for those stores.
bool allSet(const std::uint8_t* at, std::size_t count) {
    if (count >= 8 && count <= 16) {
        constexpr std::uint64_t kOnes = 0x0101010101010101u;
        return word64(at) == kOnes && word64(at + count - 8) == kOnes;
    }
    if (count >= 4 && count < 8) {
        constexpr std::uint32_t kOnes = 0x01010101u;
        return word(at) == kOnes && word(at + count - 4) == kOnes;
    }
    if (count < 4) {
        for (std::size_t k = 0; k < count; ++k) {
            if (at[k] == 0) return false;
        }
        return true;
    }
    return std::memchr(at, 0, count) == nullptr;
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

void FoundItems::keep() {
    if (std::none_of(items.begin(), items.end(), [](const Item& item) { return item.inPlace; }))
        return;
    // The items in place keep their offsets: `place` becomes the copy's view.
    const std::size_t base = arena.size();
    arena.insert(arena.end(), place.begin(), place.end());
    place = ByteSpan(arena).subspan(base);
}

struct MnemonicSearch::Engine {
    // Positions in the remainder count from 1; 0 and n + 1 are ends that are always present.
    using Index = std::uint32_t;
    static constexpr Index kNone = std::numeric_limits<Index>::max();
    static constexpr std::uint16_t kNoPattern = 0xFFFF;
    static constexpr std::size_t kMaxStride = 8;  // offsets per pair, in a byte

    // --- The table ---

    struct Pattern {
        Bytes text;
        RequestType kind = RequestTypeUndefined;
        std::uint64_t head = 0;  // the first eight bytes (fewer: zeros)
        std::uint64_t mask = 0;  // of the bytes it has
        bool searched = false;   // not empty, and not a repeat of an earlier entry
    };
    std::vector<Pattern> patterns;       // the table's, then "MSGGET"
    std::vector<std::uint32_t> lengths;  // of their texts
    std::size_t barcode = 0;
    std::size_t shortestAnswer = npos;  // of the table's mnemonics
    std::size_t longest = 0;
    std::size_t stride = 0;  // of the pass; 0: a one-byte mnemonic, every byte is looked at

    // Mnemonics of four bytes or more by their first four, in an open-addressed table (one slot
    // per distinct first four, its mnemonics a run of `candidates`); the shorter ones by their
    // first byte, each list a run of `shortCandidates`.
    struct Slot {
        std::uint32_t prefix = 0;
        std::uint32_t first = 0;  // in candidates
        std::uint32_t count = 0;  // 0: empty slot
    };
    std::vector<Slot> slots;
    std::size_t slotMask = 0;
    std::vector<std::uint16_t> candidates;
    std::array<std::uint32_t, 257> shortStart{};
    std::vector<std::uint16_t> shortCandidates;
    std::array<std::uint8_t, 256> opens{};  // whether some mnemonic starts with the byte
    std::vector<std::uint64_t> opensPair = std::vector<std::uint64_t>(65536 / 64);  // or the pair
    bool startsPair(unsigned pair) const { return (opensPair[pair / 64] >> (pair % 64)) & 1; }
    // By the pair at a position (first byte low): the offsets below `stride` at which it stands
    // in some mnemonic.
    std::vector<std::uint8_t> pairOffsets = std::vector<std::uint8_t>(65536);
    // By a pair of bytes that follow each other inside some mnemonic: the mnemonics that hold it
    // and where (a run of `insideAt`), so that a join between the two bytes is checked for just
    // those. `leads` and `trails`: the bytes that stand in such a pair first, and second.
    struct InsidePair {
        std::uint32_t pair = 0;
        std::uint32_t first = 0;
        std::uint32_t count = 0;  // 0: empty slot
    };
    struct Inside {
        std::uint16_t q;
        std::uint32_t offset;  // of the pair's first byte
    };
    std::vector<InsidePair> inside;
    std::size_t insideMask = 0;
    std::vector<Inside> insideAt;
    std::array<std::uint8_t, 256> leads{};
    std::array<std::uint8_t, 256> trails{};

    static std::size_t hashOf(std::uint32_t key) { return (key * 0x9E3779B1u) >> 12; }

    // --- One message ---

    ByteSpan bytes;
    Index size = 0;  // n
    std::vector<std::uint8_t> present;
    // At the first byte of a run of cut bytes, the first present byte after it; at its last, the
    // last present byte before it. Read only there.
    std::vector<Index> skipTo;
    std::vector<Index> skipBack;
    std::size_t remaining = 0;
    Index lastAck = 0;  // the last ACK still present; 0 for none
    // The last GS still present (0 for none), looked for when a frame first needs it; kNone
    // until then. Like the last ACK it only moves back.
    Index lastGs = kNone;
    std::uint32_t cuts = 0;

    // A mnemonic's occurrences: those of the pass, in position order, and those made by joins
    // (a min-heap by start); `first` and `last` are the earliest not yet found broken.
    struct Joined {
        Index start;
        Index last;
    };
    struct Track {
        std::vector<Index> starts;
        std::size_t head = 0;
        std::vector<Joined> joined;
        Index first = kNone;
        Index last = kNone;
        bool fromJoined = false;
        std::uint32_t intactAt = kNone;  // the cut after which the candidate was seen intact
    };
    std::vector<Track> tracks;
    std::vector<std::uint16_t> touched;  // tracks with anything in them
    std::vector<std::uint8_t> isTouched;
    // The table's entries whose candidate ended before the last ACK when it was set, in two
    // levels of bits (a word of entries, and which words have any). The last ACK only moves
    // back, so a bit may be stale: it is checked, and cleared, when it comes first.
    std::vector<std::uint64_t> ready;
    std::vector<std::uint64_t> readyWords;

    // The frame test of the first "MSGGET": its result depends only on the bytes from `frameLo`
    // to `frameHi`, so it holds until a cut touches them or another "MSGGET" becomes first.
    bool frameKnown = false;
    bool backKnown = false;  // the part in front of the mnemonic, on its own
    bool backOk = false;
    Index backAt = 0;
    Index backLo = 0;
    Index frameAt = 0;
    Index frameLo = 0;
    Index frameHi = 0;
    bool frameFound = false;
    Index frameSyn = 0;
    Index frameGs = 0;
    std::int32_t frameLength = 0;
    std::uint8_t frameCode = 0;

    void configure(const std::vector<CommandName_Type>& table) {
        patterns.clear();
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

        // Of two equal entries the first always wins: the later one is never looked for.
        std::vector<std::uint16_t> order(barcode);
        for (std::size_t q = 0; q < barcode; ++q) order[q] = static_cast<std::uint16_t>(q);
        // Compared element by element: GCC 12 at -O3 misreads the bound of the vectors' own
        // operator< (a memcmp) and stops the build.
        std::stable_sort(order.begin(), order.end(), [&](std::uint16_t a, std::uint16_t b) {
            const Bytes& x = patterns[a].text;
            const Bytes& y = patterns[b].text;
            return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                                [](std::uint8_t l, std::uint8_t r) { return l < r; });
        });
        for (std::size_t k = 0; k < order.size(); ++k) {
            patterns[order[k]].searched =
                !patterns[order[k]].text.empty() &&
                (k == 0 || patterns[order[k - 1]].text != patterns[order[k]].text);
        }
        patterns[barcode].searched = true;

        shortestAnswer = npos;
        longest = 0;
        std::size_t shortest = npos;
        for (std::size_t q = 0; q < patterns.size(); ++q) {
            Pattern& pattern = patterns[q];
            const Bytes& text = pattern.text;
            if (!pattern.searched) continue;
            for (std::size_t k = 0; k < text.size() && k < 8; ++k) {
                pattern.head |= std::uint64_t{text[k]} << (8 * k);
                pattern.mask |= std::uint64_t{0xFF} << (8 * k);
            }
            if (q != barcode) shortestAnswer = std::min(shortestAnswer, text.size());
            shortest = std::min(shortest, text.size());
            longest = std::max(longest, text.size());
        }
        stride = std::min(shortest - 1, kMaxStride);
        reach = longest >= 2 ? longest - 2 : 0;
        gatheredBytes.assign(2 * reach, 0);
        gatheredPositions.assign(2 * reach, 0);
        lengths.resize(patterns.size());
        for (std::size_t q = 0; q < patterns.size(); ++q) {
            lengths[q] = static_cast<std::uint32_t>(patterns[q].text.size());
        }

        std::fill(pairOffsets.begin(), pairOffsets.end(), 0);
        opens.fill(0);
        std::fill(opensPair.begin(), opensPair.end(), 0);
        std::vector<std::pair<std::uint32_t, std::uint16_t>> byPrefix;  // (first four, entry)
        std::vector<std::vector<std::uint16_t>> shorts(256);
        std::vector<std::pair<std::uint32_t, Inside>> pairs;
        for (std::size_t q = 0; q < patterns.size(); ++q) {
            if (!patterns[q].searched) continue;
            const Bytes& text = patterns[q].text;
            const auto id = static_cast<std::uint16_t>(q);
            if (text.size() >= 4) {
                byPrefix.emplace_back(word(text.data()), id);
            } else {
                shorts[text[0]].push_back(id);
            }
            opens[text[0]] = 1;
            if (text.size() >= 2) {
                const unsigned pair = pairAt(text.data());
                opensPair[pair / 64] |= std::uint64_t{1} << (pair % 64);
            }
            for (std::size_t k = 0; k + 1 < text.size(); ++k) {
                const unsigned pair = pairAt(text.data() + k);
                if (k < stride) pairOffsets[pair] |= static_cast<std::uint8_t>(1U << k);
                pairs.push_back({pair, {id, static_cast<std::uint32_t>(k)}});
            }
        }
        // Entries stay in table order within a prefix.
        std::stable_sort(byPrefix.begin(), byPrefix.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::size_t distinct = 0;
        for (std::size_t k = 0; k < byPrefix.size(); ++k) {
            distinct += k == 0 || byPrefix[k].first != byPrefix[k - 1].first;
        }
        std::size_t slotCount = 16;
        while (slotCount < 4 * distinct) slotCount *= 2;
        slots.assign(slotCount, Slot{});
        slotMask = slotCount - 1;
        candidates.clear();
        for (std::size_t k = 0; k < byPrefix.size();) {
            const std::uint32_t prefix = byPrefix[k].first;
            const auto first = static_cast<std::uint32_t>(candidates.size());
            for (; k < byPrefix.size() && byPrefix[k].first == prefix; ++k) {
                candidates.push_back(byPrefix[k].second);
            }
            std::size_t at = hashOf(prefix) & slotMask;
            while (slots[at].count != 0) at = (at + 1) & slotMask;
            slots[at] = {prefix, first, static_cast<std::uint32_t>(candidates.size()) - first};
        }
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::size_t distinctPairs = 0;
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            distinctPairs += k == 0 || pairs[k].first != pairs[k - 1].first;
        }
        shortCandidates.clear();
        for (std::size_t b = 0; b < 256; ++b) {
            shortStart[b] = static_cast<std::uint32_t>(shortCandidates.size());
            shortCandidates.insert(shortCandidates.end(), shorts[b].begin(), shorts[b].end());
        }
        shortStart[256] = static_cast<std::uint32_t>(shortCandidates.size());
        std::size_t insideCount = 16;
        while (insideCount < 4 * distinctPairs) insideCount *= 2;
        inside.assign(insideCount, InsidePair{});
        insideMask = insideCount - 1;
        insideAt.clear();
        leads.fill(0);
        trails.fill(0);
        for (std::size_t k = 0; k < pairs.size();) {
            const std::uint32_t pair = pairs[k].first;
            const auto first = static_cast<std::uint32_t>(insideAt.size());
            for (; k < pairs.size() && pairs[k].first == pair; ++k)
                insideAt.push_back(pairs[k].second);
            std::size_t at = hashOf(pair) & insideMask;
            while (inside[at].count != 0) at = (at + 1) & insideMask;
            inside[at] = {pair, first, static_cast<std::uint32_t>(insideAt.size()) - first};
            leads[pair & 0xFF] = 1;
            trails[pair >> 8] = 1;
        }

        tracks.assign(patterns.size(), Track{});
        touched.clear();
        isTouched.assign(patterns.size(), 0);
        ready.assign(barcode / 64 + 1, 0);
        readyWords.assign(ready.size() / 64 + 1, 0);
    }

    const InsidePair* insidePair(std::uint8_t first, std::uint8_t second) const {
        if (!leads[first] || !trails[second]) return nullptr;
        const std::uint32_t pair = unsigned{first} | unsigned{second} << 8;
        for (std::size_t at = hashOf(pair) & insideMask; inside[at].count != 0;
             at = (at + 1) & insideMask) {
            if (inside[at].pair == pair) return &inside[at];
        }
        return nullptr;
    }

    bool matches(ByteSpan m, std::size_t at, std::uint16_t q) const {
        const Pattern& p = patterns[q];
        const std::size_t length = lengths[q];
        const std::size_t left = m.size() - at;
        if (length > left) return false;
        if (left >= 8) {
            if ((word64(m.data() + at) & p.mask) != p.head) return false;
            return length <= 8 ||
                   std::memcmp(m.data() + at + 8, p.text.data() + 8, length - 8) == 0;
        }
        return std::memcmp(m.data() + at, p.text.data(), length) == 0;
    }

    // Calls f(q) for every mnemonic q that occurs at `at` in m.
    template <class F>
    void forEachAt(ByteSpan m, std::size_t at, F&& f) const {
        if (m.size() - at >= 4) {
            const std::uint32_t prefix = word(m.data() + at);
            for (std::size_t s = hashOf(prefix) & slotMask; slots[s].count != 0;
                 s = (s + 1) & slotMask) {
                const Slot& slot = slots[s];
                if (slot.prefix != prefix) continue;
                for (std::uint32_t k = slot.first; k < slot.first + slot.count; ++k) {
                    if (matches(m, at, candidates[k])) f(candidates[k]);
                }
                break;
            }
        }
        for (std::uint32_t k = shortStart[m[at]]; k < shortStart[m[at] + 1u]; ++k) {
            if (matches(m, at, shortCandidates[k])) f(shortCandidates[k]);
        }
    }

    // --- The remainder ---

    std::uint8_t byteAt(Index i) const { return bytes[i - 1]; }
    Index next(Index i) const { return present[i + 1] ? i + 1 : skipTo[i + 1]; }
    Index prev(Index i) const { return present[i - 1] ? i - 1 : skipBack[i - 1]; }
    std::size_t lengthOf(std::size_t q) const { return lengths[q]; }

    // The k-th present byte after `at` (present), or size + 1; in one step where the next k
    // bytes are all there.
    Index advance(Index at, std::size_t k) const {
        while (k != 0) {
            if (k <= 8 && at + k <= size && allSet(&present[at + 1], k)) {
                return static_cast<Index>(at + k);
            }
            at = next(at);
            if (at == size + 1) return at;
            --k;
        }
        return at;
    }

    // Whether the bytes from `first` to `last` are still there, as `length` bytes in a row.
    bool intact(Index first, Index last, std::size_t length) const {
        if (!present[first] || !present[last]) return false;
        if (last - first + 1 == length) return allSet(&present[first], length);
        Index at = first;
        for (std::size_t k = 1; k < length; ++k) {
            if (at == last) return false;
            at = next(at);
        }
        return at == last;
    }

    // --- Candidates ---

    void touch(std::size_t q) {
        if (isTouched[q]) return;
        isTouched[q] = 1;
        touched.push_back(static_cast<std::uint16_t>(q));
    }

    void setReady(std::size_t q, bool on) {
        std::uint64_t& w = ready[q / 64];
        const std::uint64_t bit = std::uint64_t{1} << (q % 64);
        w = on ? w | bit : w & ~bit;
        const std::uint64_t wordBit = std::uint64_t{1} << (q / 64 % 64);
        std::uint64_t& summary = readyWords[q / 64 / 64];
        summary = w != 0 ? summary | wordBit : summary & ~wordBit;
    }

    // The earliest table entry marked ready; kNoPattern for none.
    std::size_t firstReady() const {
        for (std::size_t s = 0; s < readyWords.size(); ++s) {
            if (readyWords[s] == 0) continue;
            const std::size_t w = s * 64 + static_cast<std::size_t>(__builtin_ctzll(readyWords[s]));
            return w * 64 + static_cast<std::size_t>(__builtin_ctzll(ready[w]));
        }
        return kNoPattern;
    }

    static bool later(const Joined& a, const Joined& b) { return a.start > b.start; }

    // Makes the track's candidate its earliest occurrence.
    void refresh(std::size_t q) {
        Track& t = tracks[q];
        const bool listed = t.head < t.starts.size();
        const bool joined = !t.joined.empty();
        if (listed && (!joined || t.starts[t.head] <= t.joined.front().start)) {
            t.first = t.starts[t.head];
            t.last = static_cast<Index>(t.first + lengthOf(q) - 1);
            t.fromJoined = false;
        } else if (joined) {
            t.first = t.joined.front().start;
            t.last = t.joined.front().last;
            t.fromJoined = true;
        } else {
            t.first = t.last = kNone;
        }
        t.intactAt = kNone;
        if (q != barcode) setReady(q, t.last < lastAck);
    }

    // Drops the candidate (broken, or taken) and makes the next one the candidate.
    void dropFirst(std::size_t q) {
        popFirst(q);
        refresh(q);
    }
    // The same, leaving the track without a candidate until it is refreshed.
    void popFirst(std::size_t q) {
        Track& t = tracks[q];
        if (t.fromJoined) {
            std::pop_heap(t.joined.begin(), t.joined.end(), later);
            t.joined.pop_back();
        } else {
            ++t.head;
        }
        t.first = t.last = kNone;
    }

    // Whether the mnemonic occurs: its candidate, checked, and dropped for the next while broken.
    bool occurs(std::size_t q) {
        Track& t = tracks[q];
        while (t.first != kNone) {
            if (intact(t.first, t.last, lengthOf(q))) return true;
            dropFirst(q);
        }
        return false;
    }

    // An occurrence is kept only while it may yet be taken: an answer's must end before the
    // last ACK, which only moves back.
    void found(std::size_t q, Index start, Index last, bool joined) {
        if (q != barcode && last >= lastAck) return;
        touch(q);
        Track& t = tracks[q];
        if (!joined) {
            t.starts.push_back(start);
            return;
        }
        t.joined.push_back({start, last});
        std::push_heap(t.joined.begin(), t.joined.end(), later);
        if (t.first == kNone || start < t.first) {
            refresh(q);
            t.intactAt = cuts;  // found in the remainder as it is now
        }
    }

    // --- Cutting ---

    // Flags `count` bytes from `at` as cut; answers are short, so without a call for them.
    void clearFlags(Index at, std::size_t count) {
        std::uint8_t* const flags = &present[at];
        constexpr std::uint64_t kZero = 0;
        if (count >= 8 && count <= 16) {
            std::memcpy(flags, &kZero, 8);
            std::memcpy(flags + count - 8, &kZero, 8);
        } else if (count >= 4 && count < 8) {
            std::memcpy(flags, &kZero, 4);
            std::memcpy(flags + count - 4, &kZero, 4);
        } else {
            std::memset(flags, 0, count);
        }
    }

    // Cuts the bytes from a to b (both present) out of the remainder. `marked`: how many of
    // them the caller has already flagged as cut (all of them), or 0.
    void cut(Index a, Index b, std::size_t marked) {
        const Index from = present[a - 1] ? a : skipBack[a - 1] + 1;
        const Index to = present[b + 1] ? b : skipTo[b + 1] - 1;
        if (marked != 0) {
            remaining -= marked;
        } else {
            for (Index at = a;;) {
                const Index after = next(at);
                present[at] = 0;
                --remaining;
                if (at == b) break;
                at = after;
            }
        }
        skipTo[from] = to + 1;
        skipBack[to] = from - 1;
        ++cuts;
        if (frameKnown && a <= frameHi && b >= frameLo) frameKnown = false;
        if (backKnown && a < backAt && b >= backLo) backKnown = false;
        if (lastGs != kNone && lastGs >= a && lastGs <= b) lastGs = lastPresent(kGs, from - 1);
        if (lastAck >= a && lastAck <= b) {
            // Back to the ACK before the cut, skipping those cut earlier; most often it is the
            // byte right in front.
            std::size_t below = from - 1;  // positions 1..below, bytes 0..below-1
            lastAck = 0;
            if (below != 0 && byteAt(static_cast<Index>(below)) == kAck) {
                lastAck = static_cast<Index>(below);
                below = 0;
            }
            while (below != 0) {
                const void* at = memrchr(bytes.data(), kAck, below);
                if (at == nullptr) break;
                const auto i =
                    static_cast<Index>(static_cast<const std::uint8_t*>(at) - bytes.data() + 1);
                if (present[i]) {
                    lastAck = i;
                    break;
                }
                below = i - 1;
            }
        }
        join(from - 1, to + 1);
    }

    // The present bytes on one side of a join, as far as a mnemonic reaches past the pair: in
    // place in the message where they stand together (the common case), else gathered.
    struct Window {
        const std::uint8_t* bytes = nullptr;
        const Index* positions = nullptr;  // none: bytes in a row from `base`
        Index base = 0;
        std::size_t count = 0;
        Index position(std::size_t k) const { return positions ? positions[k] : base + k; }
    };
    std::size_t reach = 0;                    // longest less the pair
    std::vector<std::uint8_t> gatheredBytes;  // the left window's, then the right's
    std::vector<Index> gatheredPositions;

    bool allPresent(Index from, std::size_t count) const { return allSet(&present[from], count); }

    // Up to `reach` present bytes in front of `before`, in message order.
    Window windowBefore(Index before) {
        Window w;
        w.count = std::min<std::size_t>(reach, before - 1);
        w.base = static_cast<Index>(before - w.count);
        if (allPresent(w.base, w.count)) {
            w.bytes = bytes.data() + (w.base - 1);
            return w;
        }
        std::uint8_t* const to = gatheredBytes.data();
        Index* const at = gatheredPositions.data();
        std::size_t k = reach;
        for (Index i = prev(before); k != 0 && i != 0; i = prev(i)) {
            --k;
            to[k] = byteAt(i);
            at[k] = i;
        }
        w.bytes = to + k;
        w.positions = at + k;
        w.count = reach - k;
        return w;
    }
    // Up to `reach` present bytes behind `after`, in message order.
    Window windowAfter(Index after) {
        Window w;
        w.count = std::min<std::size_t>(reach, size - after);
        w.base = after + 1;
        if (allPresent(w.base, w.count)) {
            w.bytes = bytes.data() + after;
            return w;
        }
        std::uint8_t* const to = gatheredBytes.data() + reach;
        Index* const at = gatheredPositions.data() + reach;
        std::size_t k = 0;
        for (Index i = next(after); k != reach && i != size + 1; i = next(i)) {
            to[k] = byteAt(i);
            at[k] = i;
            ++k;
        }
        w.bytes = to;
        w.positions = at;
        w.count = k;
        return w;
    }

    static bool same(const std::uint8_t* a, const std::uint8_t* b, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) {
            if (a[k] != b[k]) return false;
        }
        return true;
    }

    // Finds the occurrences that cross the join between `before` and `after`: those of the
    // mnemonics that hold the two bytes in a row, each compared with the bytes around the join.
    void join(Index before, Index after) {
        if (before == 0 || after == size + 1) return;
        const InsidePair* pair = insidePair(byteAt(before), byteAt(after));
        if (pair == nullptr) return;
        const Window left = windowBefore(before);
        const Window right = windowAfter(after);
        for (std::uint32_t c = pair->first; c < pair->first + pair->count; ++c) {
            const std::size_t q = insideAt[c].q;
            const std::size_t offset = insideAt[c].offset;
            const std::uint8_t* const text = patterns[q].text.data();
            const std::size_t behind = lengths[q] - offset - 2;  // bytes after `after`
            if (offset > left.count || behind > right.count ||
                !same(left.bytes + (left.count - offset), text, offset) ||
                !same(right.bytes, text + offset + 2, behind)) {
                continue;
            }
            const Index start = offset == 0 ? before : left.position(left.count - offset);
            const Index last = behind == 0 ? after : right.position(behind - 1);
            found(q, start, last, true);
        }
    }

    // --- Barcode frames ---

    // The last present `byte` at positions 1 to `below`; 0 for none.
    Index lastPresent(std::uint8_t byte, std::size_t below) const {
        while (below != 0) {
            const void* at = memrchr(bytes.data(), byte, below);
            if (at == nullptr) return 0;
            const auto i =
                static_cast<Index>(static_cast<const std::uint8_t*>(at) - bytes.data() + 1);
            if (present[i]) return i;
            below = i - 1;
        }
        return 0;
    }

    // Whether the first "MSGGET" starts a barcode frame; sets the frame's fields.
    bool frameFirst() {
        if (!occurs(barcode)) return false;
        const Index p = tracks[barcode].first;
        if (frameKnown && frameAt == p) return frameFound;
        frameKnown = true;
        frameAt = p;
        frameFound = false;
        // The bytes from p - 7 to p, which cuts behind the mnemonic leave alone: known apart.
        if (!backKnown || backAt != p) {
            backKnown = true;
            backAt = p;
            backOk = false;
            Index at = p;
            for (std::size_t k = 1; k <= 7; ++k) {
                at = prev(at);
                backLo = at == 0 ? 1 : at;
                if (at == 0 || (k == 1 && byteAt(at) != kCr) ||
                    (k == 6 && byteAt(at) != kFrameMark) || (k == 7 && byteAt(at) != kSyn)) {
                    break;
                }
                backOk = k == 7;
            }
            frameSyn = at;
        }
        frameLo = backLo;
        frameHi = tracks[barcode].last;
        if (!backOk) return false;
        // Without a GS behind the mnemonic there is no frame while it comes first, whatever is
        // cut behind it: bytes only leave.
        if (lastGs == kNone) lastGs = lastPresent(kGs, size);
        if (lastGs <= tracks[barcode].last) return false;
        // The GS at p + 13 (the mnemonic's last byte is p + 5) first, the bytes before it only
        // for a frame.
        const Index gs = advance(tracks[barcode].last, kGsOffset - kBarcodeMnemonic.size() + 1);
        if (gs == size + 1) {
            frameHi = size;
            return false;
        }
        frameHi = gs;
        if (byteAt(gs) != kGs) return false;
        Index forward[kGsOffset + 1];
        forward[0] = p;
        for (std::size_t k = 1; k <= kGsOffset; ++k) forward[k] = next(forward[k - 1]);
        std::uint8_t digits[kLengthDigits];
        for (std::size_t k = 0; k < kLengthDigits; ++k)
            digits[k] = byteAt(forward[kLengthOffset + k]);
        frameFound = true;
        frameGs = gs;
        frameLength = readInteger(ByteSpan(digits, kLengthDigits));
        frameCode = byteAt(forward[kLengthOffset + kLengthDigits]);
        return true;
    }

    // Takes the frame out; false when its data is shorter than declared.
    bool takeFrame(FoundItems& out) {
        if (frameLength < 0) return false;
        const auto length = static_cast<std::size_t>(frameLength);
        const Index data = frameGs + 1;
        Index end = frameGs;
        std::uint32_t offset = data - 1;
        const bool inPlace =
            data + length <= size + 1 && std::memchr(&present[data], 0, length) == nullptr;
        if (inPlace) {
            end = static_cast<Index>(frameGs + length);
        } else {
            offset = static_cast<std::uint32_t>(out.arena.size());
            for (std::size_t k = 0; k < length; ++k) {
                end = next(end);
                if (end == size + 1) return false;
                out.arena.push_back(byteAt(end));
            }
        }
        addItem(out, RequestTypeDecoderDecode, offset, static_cast<std::uint32_t>(length), 0,
                inPlace)
            .symbologyCode = frameCode;
        std::size_t marked = 0;
        if (inPlace && frameGs - frameSyn == kGsOffset + 7) {
            marked = end - frameSyn + 1;
            std::memset(&present[frameSyn], 0, marked);
        }
        cut(frameSyn, end, marked);
        return true;
    }

    // Written in place in the list, field by field: a whole item copied in right after its
    // fields were stored costs a stalled load.
    static FoundItems::Item& addItem(FoundItems& out, RequestType rt, std::uint32_t offset,
                                     std::uint32_t length, std::uint32_t mnemonicLength,
                                     bool inPlace) {
        FoundItems::Item& item = out.items.emplace_back();
        item.rt = rt;
        item.offset = offset;
        item.length = length;
        item.mnemonicLength = mnemonicLength;
        item.inPlace = inPlace;
        return item;
    }

    // --- Answers ---

    // Takes the answer of entry q, whose candidate occurs and ends before the last ACK.
    void takeAnswer(std::size_t q, FoundItems& out) {
        const Index first = tracks[q].first;
        const std::size_t length = lengthOf(q);
        bool together = tracks[q].last - first + 1 == length;
        Index ack = tracks[q].last;
        std::size_t taken = length - 1;
        do {
            const Index after = next(ack);
            together = together && after == ack + 1;
            ack = after;
            ++taken;
        } while (byteAt(ack) != kAck);
        std::size_t marked = 0;
        std::uint32_t offset = first - 1;
        std::uint32_t bytesTaken = ack - first;
        if (together) {
            marked = ack - first + 1;
            clearFlags(first, marked);
        } else {
            // Copied and flagged as cut in one walk. The walk reads through local pointers: a
            // byte store may alias any member, which would be loaded again after each one.
            offset = static_cast<std::uint32_t>(out.arena.size());
            out.arena.resize(offset + taken);
            std::uint8_t* to = out.arena.data() + offset;
            std::uint8_t* const flags = present.data();
            const Index* const skip = skipTo.data();
            const std::uint8_t* const from = bytes.data();
            for (Index at = first;;) {
                const Index after = flags[at + 1] ? at + 1 : skip[at + 1];
                flags[at] = 0;
                if (at == ack) break;
                *to++ = from[at - 1];
                at = after;
            }
            marked = taken + 1;
            bytesTaken = static_cast<std::uint32_t>(taken);
        }
        addItem(out, patterns[q].kind, offset, bytesTaken, static_cast<std::uint32_t>(length),
                together);
        // The next candidate is made after the cut, unless a join made one.
        popFirst(q);
        cut(first, ack, marked);
        if (tracks[q].first == kNone) refresh(q);
    }

    // --- One message ---

    void reset(ByteSpan message) {
        bytes = message;
        size = static_cast<Index>(message.size());
        present.assign(message.size() + 2 + 8, 1);
        if (skipTo.size() < message.size() + 2) {
            skipTo.resize(message.size() + 2);
            skipBack.resize(message.size() + 2);
        }
        remaining = message.size();
        frameKnown = false;
        backKnown = false;
        lastGs = kNone;
        cuts = 0;
        for (const std::uint16_t q : touched) {
            Track& t = tracks[q];
            t.starts.clear();
            t.head = 0;
            t.joined.clear();
            t.first = t.last = kNone;
            isTouched[q] = 0;
            if (q != barcode) setReady(q, false);
        }
        touched.clear();
        const void* last = memrchr(message.data(), kAck, message.size());
        lastAck =
            last == nullptr
                ? 0
                : static_cast<Index>(static_cast<const std::uint8_t*>(last) - message.data() + 1);
    }

    // The one pass over the bytes from `begin` to `end`: every occurrence that starts there,
    // each mnemonic's in position order.
    void findAll(ByteSpan m, std::size_t begin, std::size_t end) {
        const auto record = [&](std::size_t at) {
            forEachAt(m, at, [&](std::uint16_t q) {
                const auto start = static_cast<Index>(at + 1);
                found(q, start, static_cast<Index>(start + lengthOf(q) - 1), false);
            });
        };
        if (stride == 0) {
            for (std::size_t at = begin; at < end; ++at) {
                if (opens[m[at]]) record(at);
            }
            return;
        }
        // Every occurrence covers one of the pairs looked at, at an offset below the stride; the
        // highest offset first keeps the starts in order.
        for (std::size_t p = begin + stride - 1; p + 1 < end; p += stride) {
            unsigned offsets = pairOffsets[pairAt(m.data() + p)];
            while (offsets != 0) {
                const unsigned offset = 31U - static_cast<unsigned>(__builtin_clz(offsets));
                offsets &= ~(1U << offset);
                // Most candidates fail on the mnemonic's first two bytes: a bit test, not a probe.
                if (offset <= p - begin && startsPair(pairAt(m.data() + (p - offset)))) {
                    record(p - offset);
                }
            }
        }
    }

    // Where the message's first "MSGGET" starts a frame that the first step takes: its bytes
    // (from SYN to the end of its data) need no search. False when that frame drops the message.
    bool leadingFrame(ByteSpan m, std::size_t& mnemonic, std::size_t& end) const {
        mnemonic = npos;
        if (m.size() < kFrameMinimum) return true;
        const std::size_t p =
            findBytes(m, ByteSpan(reinterpret_cast<const std::uint8_t*>(kBarcodeMnemonic.data()),
                                  kBarcodeMnemonic.size()));
        if (p == npos || p < 7 || p + kGsOffset >= m.size() || m[p - 7] != kSyn ||
            m[p - 6] != kFrameMark || m[p - 1] != kCr || m[p + kGsOffset] != kGs) {
            return true;
        }
        const std::int32_t length = readInteger(m.subspan(p + kLengthOffset, kLengthDigits));
        if (length < 0 || static_cast<std::size_t>(length) > m.size() - (p + kGsOffset + 1)) {
            return false;
        }
        mnemonic = p;
        end = p + kGsOffset + 1 + static_cast<std::size_t>(length);
        return true;
    }

    bool run(ByteSpan message, FoundItems& out) {
        reset(message);
        std::size_t mnemonic = npos;
        std::size_t end = 0;
        if (!leadingFrame(message, mnemonic, end)) return false;
        if (mnemonic == npos) {
            findAll(message, 0, message.size());
        } else {
            findAll(message, 0, mnemonic - 7);
            found(barcode, static_cast<Index>(mnemonic + 1),
                  static_cast<Index>(mnemonic + kBarcodeMnemonic.size()), false);
            findAll(message, end, message.size());
        }
        for (const std::uint16_t q : touched) {
            refresh(q);
            tracks[q].intactAt = 0;  // nothing is cut yet
        }
        while (remaining != 0) {
            if (tracks[barcode].first != kNone && remaining >= kFrameMinimum && frameFirst()) {
                if (!takeFrame(out)) return false;
                continue;
            }
            const std::size_t q = firstReady();
            if (q == kNoPattern) break;
            if (tracks[q].last >= lastAck) {  // marked before the last ACK moved back
                setReady(q, false);
                continue;
            }
            if (tracks[q].intactAt != cuts &&
                !intact(tracks[q].first, tracks[q].last, lengthOf(q))) {
                dropFirst(q);
                continue;
            }
            takeAnswer(q, out);
        }
        return true;
    }
};

MnemonicSearch::MnemonicSearch() : engine_(std::make_unique<Engine>()) {
    engine_->configure({});
}

MnemonicSearch::~MnemonicSearch() = default;

void MnemonicSearch::configure(const std::vector<CommandName_Type>& table) {
    if (table.size() <= kMaxMnemonics) {
        engine_->configure(table);
    } else {
        engine_->configure(std::vector<CommandName_Type>(
            table.begin(), table.begin() + static_cast<std::ptrdiff_t>(kMaxMnemonics)));
    }
}

std::size_t MnemonicSearch::shortestItem() const {
    return std::min(engine_->shortestAnswer, kFrameMinimum);
}

bool MnemonicSearch::scan(ByteSpan message, FoundItems& out) {
    const bool kept = scanInPlace(message, out);
    out.keep();
    return kept;
}

bool MnemonicSearch::scanInPlace(ByteSpan message, FoundItems& out) {
    if (message.size() < shortestItem()) return true;  // too short for any item
    out.place = message;
    return engine_->run(message, out);
}

}  // namespace trevano::decoder
