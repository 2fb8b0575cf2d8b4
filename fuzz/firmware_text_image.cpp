// Feeds arbitrary texts to the text-image reader. An image it accepts must be one that the
// virtual sled's boot loader, which checks every packet on its own terms, takes whole; the
// same text with LF line ends must give the same packets; and where the boot loader's own
// strict reader understands the text, the sled must end up holding exactly its bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "firmware/FirmwareImage.h"
#include "sim/pm/BootLoader.h"

namespace {

using namespace trevano;

volatile unsigned g_sink = 0;

void check(bool condition) {
    if (!condition) std::abort();
}

void sendToTheSled(const firmware::PreparedImage& image, const std::string& text) {
    unsigned finished = 0;
    unsigned refused = 0;
    sim::BootLoader loader([&](std::uint8_t event) {
        finished += event == sim::BootLoader::kFinished;
        refused += event == sim::BootLoader::kRefused;
    });
    loader.enable(sim::BootLoader::Layout::Sections);
    for (const Bytes& p : image.packets) loader.packet(p);
    check(refused == 0 && finished == 1);
    const Bytes bytes(text.begin(), text.end());
    if (sim::BootLoader::readTextImage(bytes)) check(loader.holds(bytes));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const firmware::PreparedImage image = firmware::cutTextImage(text);

    // The helpers take anything.
    const auto pieces = firmware::splitPieces(text);
    const long counted = firmware::countTextPackets(pieces);
    g_sink = g_sink + firmware::toDec(text.substr(0, 12)) + firmware::toHexData(text).size();

    if (!image.ok()) {
        check(image.packets.empty() && !image.detail.empty());
        return 0;
    }
    check(image.packetCount == static_cast<long>(image.packets.size()));
    check(image.packetCount == counted);
    check(image.packetCount >= 0 && image.packetCount <= firmware::kMaxPackets);
    for (std::size_t i = 0; i < image.packets.size(); ++i) {
        const Bytes& p = image.packets[i];
        check(p.size() >= firmware::kPacketPrefix + 1);
        check(
            std::equal(firmware::kPacketHeader.begin(), firmware::kPacketHeader.end(), p.begin()));
        check(p[5] == i + 1 && p[6] == image.packets.size());
        const std::size_t length = p[9] | (p[10] << 8);
        check(length == p.size() - firmware::kPacketPrefix - 1);
        const std::size_t address = p[7] | (p[8] << 8);
        check(length == 0 || address + length - 1 <= 0xFFFF);
    }
    if (!image.packets.empty()) sendToTheSled(image, text);

    // LF line ends give the same packets.
    std::string lf;
    lf.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
    }
    const firmware::PreparedImage again = firmware::cutTextImage(lf);
    check(again.ok() && again.packets == image.packets);
    return 0;
}
