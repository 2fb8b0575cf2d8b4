/*
 * Builds JSON text by appending to one string, with no tree in between. Each adding method of
 * JsonObject calls key() first, which places the comma and the name, then appends a value already
 * in JSON form and returns the object for chaining. Strings and names pass through jsonString,
 * which decodes UTF-8 and escapes what is not printable ASCII; doubles pass through jsonNumber.
 * Adding the same name twice yields two members, as nothing looks back.
 */
#include "json.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace trevano::tool {

namespace {

// Writes exactly four hex digits, so the value must not exceed 0xFFFF; jsonString splits larger
// code points first.
void escape(std::string& out, std::uint32_t codePoint) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(codePoint));
    out += buffer;
}

// The length of the UTF-8 sequence at text[at] and its code point; 0 when the bytes there are
// not a valid, shortest-form sequence of a code point that is not a surrogate.
std::size_t decode(std::string_view text, std::size_t at, std::uint32_t& codePoint) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    // 0x80 to 0xC1 and 0xF5 to 0xFF cannot start a valid sequence and end in the last branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07u;
    } else {
        return 0;
    }
    // Must come before the loop, which would otherwise read past the end of a cut-off sequence.
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (byte(at + i) & 0x3Fu);
    }
    // Catches long forms the lead byte lets through: E0 80 80 decodes to 0, below 0x800.
    if (codePoint < minimum || codePoint > 0x10FFFF) return 0;
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
    return length;
}

}  // namespace

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<std::uint8_t>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            escape(out, c);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            std::uint32_t codePoint = 0;
            const std::size_t length = decode(text, i, codePoint);
            if (length == 0) {
                escape(out, 0xFFFD);
                ++i;
                continue;
            }
            if (codePoint >= 0x10000) {
                codePoint -= 0x10000;
                escape(out, 0xD800 + (codePoint >> 10));
                escape(out, 0xDC00 + (codePoint & 0x3FF));
            } else {
                escape(out, codePoint);
            }
            i += length;
            continue;
        }
        ++i;
    }
    out += '"';
    return out;
}

std::string jsonNumber(double value, int decimals) {
    if (!std::isfinite(value)) return "null";
    // The first call only measures; the second writes its zero onto the string's own terminator.
    std::string text(static_cast<std::size_t>(std::snprintf(nullptr, 0, "%.*f", decimals, value)),
                     '\0');
    std::snprintf(text.data(), text.size() + 1, "%.*f", decimals, value);
    // Without this test 100 with 0 decimals would shrink to 1.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    // -0.0004 with 3 decimals is trimmed from "-0.000" to "-0".
    if (text == "-0") text = "0";
    return text;
}

void JsonObject::key(std::string_view name) {
    if (!members_.empty()) members_ += ',';
    members_ += jsonString(name);
    members_ += ':';
}

JsonObject& JsonObject::text(std::string_view name, std::string_view value) {
    key(name);
    members_ += jsonString(value);
    return *this;
}

JsonObject& JsonObject::integer(std::string_view name, long long value) {
    key(name);
    members_ += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::number(std::string_view name, double value, int decimals) {
    key(name);
    members_ += jsonNumber(value, decimals);
    return *this;
}

JsonObject& JsonObject::flag(std::string_view name, bool value) {
    key(name);
    members_ += value ? "true" : "false";
    return *this;
}

}  // namespace trevano::tool
