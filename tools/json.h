#pragma once

// A writer for the one-line JSON objects of `trevano --json`. The text it makes is plain ASCII:
// what a barcode or a sled sends may hold any bytes, so everything outside printable ASCII is
// written as a \u escape, and a byte that is not part of valid UTF-8 as U+FFFD.

#include <string>
#include <string_view>

namespace trevano::tool {

// `text` as a JSON string, quotes included.
std::string jsonString(std::string_view text);

// The members of one object, in the order added. Keys are the program's own (plain ASCII).
class JsonObject {
public:
    JsonObject& text(std::string_view key, std::string_view value);
    JsonObject& integer(std::string_view key, long long value);
    // Rounded to `decimals` places, trailing zeros dropped; null when not finite.
    JsonObject& number(std::string_view key, double value, int decimals = 3);
    JsonObject& flag(std::string_view key, bool value);

    bool empty() const { return members_.empty(); }
    // The members without the braces ("a":1,"b":"x"), to put into a larger object.
    const std::string& members() const { return members_; }
    std::string str() const { return "{" + members_ + "}"; }

private:
    void key(std::string_view key);
    std::string members_;
};

// A number as number() writes it.
std::string jsonNumber(double value, int decimals);

}  // namespace trevano::tool
