// Writes the tables of the dissector (tools/trevano.lua) that the library's own lists give, so that
// the dissector names what the library names and a new entry cannot be forgotten there.
//
//   dissector_tables --write FILE   rewrites the generated tables in FILE
//   dissector_tables --check FILE   exit 1 unless FILE holds the tables as generated now
//
// scripts/dissector-tables builds it and rewrites tools/trevano.lua. Each table sits between the
// lines "-- BEGIN GENERATED NAME" and "-- END GENERATED NAME"; the generator writes both lines and
// everything between them, and leaves the rest of the file as it is. A new table is one
// entry of `tables` below and one pair of marker lines in the dissector.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "trevano/DecoderSettings.h"
#include "trevano/RequestType.h"

namespace {

// One entry of a Lua table: key and value, each written as a Lua expression.
struct Row {
    std::string key;
    std::string value;
};

struct Table {
    const char* name;    // the Lua variable, also the name in the marker lines
    const char* source;  // where its rows come from, for the reader of the dissector
    std::vector<Row> (*rows)();
};

// A Lua string literal holding `text` byte for byte.
std::string luaString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\%03u", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The request type of a record header, by value, in the order of the values.
std::vector<Row> requestTypes() {
    std::vector<std::pair<long, std::string>> kinds = {
#define TREVANO_REQUEST_TYPE_ROW(enumerator, value) {value, #enumerator},
        TREVANO_REQUEST_TYPES(TREVANO_REQUEST_TYPE_ROW)
#undef TREVANO_REQUEST_TYPE_ROW
    };
    std::stable_sort(kinds.begin(), kinds.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Row> rows;
    for (const auto& [value, name] : kinds)
        rows.push_back({std::to_string(value), luaString(name)});
    return rows;
}

// The operation that sets a decoder setting, by the setting's mnemonic.
std::vector<Row> decoderSettings() {
    return {
#define TREVANO_SETTING_ROW(P, id, mnemonic, kind, kindValue, set, ...) \
    {luaString(mnemonic), luaString(#set)},
        TREVANO_DECODER_SETTINGS(TREVANO_SETTING_ROW, _)
#undef TREVANO_SETTING_ROW
    };
}

const Table tables[] = {
    {"REQUEST", "TREVANO_REQUEST_TYPES in trevano/RequestType.h", requestTypes},
    {"DECODER_SETTING", "TREVANO_DECODER_SETTINGS in trevano/DecoderSettings.h", decoderSettings},
};

std::string beginMarker(const Table& table) {
    return std::string("-- BEGIN GENERATED ") + table.name;
}
std::string endMarker(const Table& table) {
    return std::string("-- END GENERATED ") + table.name;
}

std::vector<std::string> generated(const Table& table) {
    std::vector<std::string> lines;
    lines.push_back(beginMarker(table));
    lines.push_back(std::string("-- Written by scripts/dissector-tables from ") + table.source +
                    ":");
    lines.push_back("-- change the list there, not this table.");
    lines.push_back(std::string("local ") + table.name + " = {");
    for (const Row& row : table.rows()) {
        lines.push_back("    [" + row.key + "] = " + row.value + ",");
    }
    lines.push_back("}");
    lines.push_back(endMarker(table));
    return lines;
}

// `lines` with every table's block replaced by the block as generated now; false, with a message,
// when a table's marker lines are missing or repeated.
bool regenerate(std::vector<std::string>& lines, const std::string& file) {
    for (const Table& table : tables) {
        const std::string begin = beginMarker(table);
        const std::string end = endMarker(table);
        std::vector<std::size_t> begins;
        std::vector<std::size_t> ends;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] == begin) begins.push_back(i);
            if (lines[i] == end) ends.push_back(i);
        }
        if (begins.size() != 1 || ends.size() != 1 || ends[0] < begins[0]) {
            std::cerr << file << ": expected one \"" << begin << "\" line followed by one \"" << end
                      << "\" line\n";
            return false;
        }
        const std::size_t first = begins[0];
        const std::size_t last = ends[0];
        std::vector<std::string> block = generated(table);
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(first),
                    lines.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(first), block.begin(),
                     block.end());
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc != 3 || (mode != "--write" && mode != "--check")) {
        std::cerr << "usage: dissector_tables --write FILE | --check FILE\n";
        return 2;
    }
    const std::string file = argv[2];
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << file << ": cannot be read\n";
        return 1;
    }
    std::ostringstream kept;
    kept << in.rdbuf();
    in.close();

    std::vector<std::string> lines;
    std::istringstream text(kept.str());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    if (!regenerate(lines, file)) return 1;
    std::string written;
    for (const std::string& line : lines) written += line + "\n";

    if (mode == "--check") {
        if (written == kept.str()) return 0;
        std::cerr << file << " does not hold the tables of the library's current lists; "
                  << "run scripts/dissector-tables\n";
        return 1;
    }
    std::ofstream out(file, std::ios::binary);
    out << written;
    return out ? 0 : 1;
}
