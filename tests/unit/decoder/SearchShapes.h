#pragma once

// Messages built against the decoder's item search: the shapes that cost it the most per byte.
// The benchmarks read them at 64 KiB; the search's tests check small ones against the plain
// search.

#include <cstddef>
#include <string>
#include <vector>

namespace trevano::test {

// The processor's mnemonics, in its table order.
inline const std::vector<std::string>& productMnemonics() {
    static const std::vector<std::string> table = {
        "REV_DR ", "REV_SD", "REV_WA", "BEPBEP", "BEPTRG", "BEPPWR", "BEPLVL", "BEPFQ1", "BEPFQ2",
        "BEPBIP",  "BEPRPT", "BEPERR", "DLYGRD", "TRGSTO", "SCNAIM", "PRFENA", "PRFCOD", "PRFBLK",
        "PRFPTO",  "DECWIN", "DECTOP", "DECBOT", "DECLFT", "DECRGT", "PAPHH",  "SERNUM", "USBSRN"};
    return table;
}

struct SearchShape {
    const char* name;
    // One message of at most `room` bytes.
    std::string (*message)(std::size_t room);
};

namespace shapes {

// `unit` as often as it fits, then `tail`, padded with spaces.
inline std::string repeated(std::size_t room, const std::string& unit,
                            const std::string& tail = "") {
    std::string message;
    while (message.size() + unit.size() + tail.size() <= room) message += unit;
    message += tail;
    message.resize(room, ' ');
    return message;
}

// Answers nested in one another: the heads of the answers, then the innermost answer, then the
// rests in reverse order, so that each cut joins a head and its rest into the next answer.
struct Nested {
    std::string head;
    std::string rest;  // with the value and the ACK
};
inline std::string nested(std::size_t room, const std::string& core,
                          const std::vector<Nested>& cycle) {
    std::string heads;
    std::string rests;
    for (std::size_t k = 0;; ++k) {
        const Nested& n = cycle[k % cycle.size()];
        if (heads.size() + core.size() + rests.size() + n.head.size() + n.rest.size() > room) break;
        heads += n.head;
        rests = n.rest + rests;
    }
    std::string message = heads + core + rests;
    message.resize(room, ' ');
    return message;
}

inline std::string allWaiting() {
    std::string all;
    for (const std::string& m : productMnemonics()) all += m;
    return all;
}

}  // namespace shapes

inline const std::vector<SearchShape>& searchShapes() {
    static const std::vector<SearchShape> list = {
        {"last entry, the others waiting behind",
         [](std::size_t room) {
             const std::string all = shapes::allWaiting();
             return shapes::repeated(room, "USBSRN\x06",
                                     all.substr(0, all.size() - std::string("USBSRN").size()));
         }},
        {"every other cut joins",
         [](std::size_t room) {
             return shapes::repeated(room,
                                     "BEPREV_WA7\x06"
                                     "BEP1\x06");
         }},
        {"a MSGGET that starts no frame before each answer",
         [](std::size_t room) {
             return shapes::repeated(room,
                                     "\x16\xFE"
                                     "MSGGET"
                                     "DECLFT1\x06");
         }},
        {"the shortest answers",
         [](std::size_t room) { return shapes::repeated(room, "PAPHH\x06"); }},
        {"mnemonics, no ACK", [](std::size_t room) { return shapes::repeated(room, "PAPHH"); }},
        {"late answers first",
         [](std::size_t room) {
             return shapes::repeated(room,
                                     "USBSRN\x06"
                                     "DECRGT\x06"
                                     "SERNUM\x06",
                                     "REV_DR \x06");
         }},
        {"a join on every cut, PAPHH",
         [](std::size_t room) {
             return shapes::nested(room, "PAPHH\x06", {{"PA", "PHH\x06"}});
         }},
        {"a join on every cut, BEPB",
         [](std::size_t room) {
             return shapes::nested(room, "BEPBEP1\x06", {{"BEPB", "EP1\x06"}, {"BEPB", "IP0\x06"}});
         }},
        {"a join on every cut, mixed mnemonics nested",
         [](std::size_t room) {
             // No two heads in a row make a mnemonic ("DLYGR" before "DEC" would).
             return shapes::nested(room, "PAPHH\x06",
                                   {{"DEC", "LFT040\x06"},
                                    {"RE", "V_WA7\x06"},
                                    {"BEPL", "VL2\x06"},
                                    {"SERN", "UM0042\x06"},
                                    {"DLYGR", "D00500\x06"},
                                    {"P", "APHH\x06"}});
         }},
        {"all 27 answers waiting, then an ACK",
         [](std::size_t room) { return shapes::repeated(room, shapes::allWaiting() + "\x06"); }},
        {"a frame header short of its GS, answers streaming past it",
         [](std::size_t room) {
             std::string message =
                 "\x16\xFE"
                 "wxyz\r"
                 "MSGGET";
             message += shapes::repeated(room - message.size(), "PAPHH\x06");
             return message;
         }},
    };
    return list;
}

}  // namespace trevano::test
