#pragma once

// The item search of the decoder's answers done the plain way, step by step as the format
// describes it: copy the remainder, search it again from the first mnemonic. Quadratic, so only
// for checking the processor's search on small inputs (unit tests and the fuzz target).

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "trevano/Bytes.h"

namespace trevano::test {

struct ReferenceItem {
    int kind;
    Bytes bytes;
    bool operator==(const ReferenceItem&) const = default;
};

inline std::size_t referenceFind(const Bytes& data, const std::string& part, std::size_t from = 0) {
    if (part.empty() || data.size() < part.size()) return std::string::npos;
    for (std::size_t i = from; i + part.size() <= data.size(); ++i) {
        if (std::equal(part.begin(), part.end(), data.begin() + static_cast<std::ptrdiff_t>(i))) {
            return i;
        }
    }
    return std::string::npos;
}

inline int referenceInteger(const Bytes& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = std::min(value * 10 + (text[i] - '0'), 2147483648LL);
    }
    if (negative) return static_cast<int>(-value);
    return static_cast<int>(std::min(value, 2147483647LL));
}

// The items of `message` for the mnemonic table (in search order, with each entry's kind);
// false when the message is dropped (a barcode frame shorter than declared or of negative length).
inline bool referenceItems(Bytes message, const std::vector<std::pair<std::string, int>>& table,
                           std::vector<ReferenceItem>& items) {
    const auto cut = [](const Bytes& bytes, std::size_t from, std::size_t to) {
        Bytes rest(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(from));
        rest.insert(rest.end(), bytes.begin() + static_cast<std::ptrdiff_t>(to), bytes.end());
        return rest;
    };
    while (!message.empty()) {
        if (message.size() >= 21) {
            const std::size_t p = referenceFind(message, "MSGGET");
            if (p != std::string::npos && p >= 7 && p + 13 < message.size() &&
                message[p - 7] == 0x16 && message[p - 6] == 0xFE && message[p - 1] == 0x0D &&
                message[p + 13] == 0x1D) {
                const int n =
                    referenceInteger(Bytes(message.begin() + static_cast<std::ptrdiff_t>(p + 6),
                                           message.begin() + static_cast<std::ptrdiff_t>(p + 10)));
                if (n < 0 || message.size() - (p + 14) < static_cast<std::size_t>(n)) return false;
                const auto begin = message.begin() + static_cast<std::ptrdiff_t>(p + 14);
                items.push_back({4, Bytes(begin, begin + n)});
                message = cut(message, p - 7, p + 14 + static_cast<std::size_t>(n));
                continue;
            }
        }
        bool found = false;
        for (const auto& [mnemonic, kind] : table) {
            const std::size_t at = referenceFind(message, mnemonic);
            if (at == std::string::npos) continue;
            std::size_t ack = std::string::npos;
            for (std::size_t i = at + mnemonic.size(); i < message.size(); ++i) {
                if (message[i] == 0x06) {
                    ack = i;
                    break;
                }
            }
            if (ack == std::string::npos) continue;
            items.push_back({kind, Bytes(message.begin() + static_cast<std::ptrdiff_t>(at),
                                         message.begin() + static_cast<std::ptrdiff_t>(ack))});
            message = cut(message, at, ack + 1);
            found = true;
            break;
        }
        if (!found) break;
    }
    return true;
}

}  // namespace trevano::test
