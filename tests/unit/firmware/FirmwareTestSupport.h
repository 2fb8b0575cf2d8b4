#pragma once

// Test support for firmware images: files in a scratch directory, text images in either line
// layout, signing keys made at run time, and a delegate that records upgrade events.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BytesText.h"
#include "trevano/Bytes.h"
#include "trevano/TrevanoEvents.h"

namespace trevano::testing {

// A directory of its own for one test, removed with everything in it.
class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "trevano-fw-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string write(const std::string& name, const Bytes& content) const {
        const std::filesystem::path file = path_ / name;
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(content.data()),
                  static_cast<std::streamsize>(content.size()));
        return file.string();
    }
    std::string write(const std::string& name, const std::string& content) const {
        return write(name, Bytes(content.begin(), content.end()));
    }

private:
    std::filesystem::path path_;
};

inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes that differ from their neighbours, so that a shifted or lost byte shows.
inline Bytes sample(std::size_t count, unsigned seed = 1) {
    Bytes out(count);
    unsigned x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return out;
}

struct Section {
    std::string address;  // the four digits after "@"
    Bytes bytes;
};

enum class LineLayout {
    Described,  // every byte followed by one space, CR LF line ends
    Tool,       // no space after a line's last byte, LF line ends (as srec_cat writes)
};

// A TI-TXT text image with 16 bytes a line and "q" at the end.
inline std::string textImage(const std::vector<Section>& sections,
                             LineLayout layout = LineLayout::Described) {
    const char* eol = layout == LineLayout::Described ? "\r\n" : "\n";
    std::string out;
    char hex[4];
    for (const Section& s : sections) {
        out += "@" + s.address + eol;
        for (std::size_t i = 0; i < s.bytes.size(); ++i) {
            std::snprintf(hex, sizeof hex, "%02X", s.bytes[i]);
            out += hex;
            const bool lineEnd = i % 16 == 15 || i + 1 == s.bytes.size();
            if (layout == LineLayout::Described || !lineEnd) out += ' ';
            if (lineEnd) out += eol;
        }
    }
    return out + "q" + eol;
}

// A P-256 key pair made for one test; signs images in the layout the verifier reads.
class SigningKey {
public:
    SigningKey() : key_(EVP_EC_gen("P-256"), &EVP_PKEY_free) {}

    std::string publicPem() const {
        std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new(BIO_s_mem()), &BIO_free);
        PEM_write_bio_PUBKEY(bio.get(), key_.get());
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio.get(), &data);
        return std::string(data, static_cast<std::size_t>(size));
    }
    // The DER signature of `image`.
    Bytes signature(const Bytes& image) const {
        std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(),
                                                                   &EVP_MD_CTX_free);
        std::size_t size = 0;
        EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_.get());
        EVP_DigestSign(context.get(), nullptr, &size, image.data(), image.size());
        Bytes der(size);
        EVP_DigestSign(context.get(), der.data(), &size, image.data(), image.size());
        der.resize(size);
        return der;
    }
    // image | signature | signature length, little-endian.
    Bytes sign(const Bytes& image) const {
        Bytes out = image;
        const Bytes der = signature(image);
        out.insert(out.end(), der.begin(), der.end());
        out.push_back(static_cast<std::uint8_t>(der.size() & 0xFF));
        out.push_back(static_cast<std::uint8_t>(der.size() >> 8));
        return out;
    }

private:
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key_;
};

inline const char* resultName(UpgradeFirmwareResult result) {
    switch (result) {
        case StartSuccessfully:
            return "StartSuccessfully";
        case SledReadyUpgrade:
            return "SledReadyUpgrade";
        case FilePathError:
            return "FilePathError";
        case FileReadError:
            return "FileReadError";
        case SecurityError:
            return "SecurityError";
        case FWPacketError:
            return "FWPacketError";
        case FWUpgradeError:
            return "FWUpgradeError";
        case SLEDBatteryTooLowToUpgrade:
            return "SLEDBatteryTooLowToUpgrade";
        case FWUpgradeTimeout:
            return "FWUpgradeTimeout";
        case FWUpgradeAborted:
            return "FWUpgradeAborted";
    }
    return "?";
}

// Records the upgrade events as text: "StartSuccessfully", "percent:0.333", "completed".
class UpgradeRecorder : public TrevanoDelegate<UpgradeRecorder> {
public:
    std::vector<std::string> events;

    void upgradingFirmwareResult(UpgradeFirmwareResult result) override {
        events.emplace_back(resultName(result));
    }
    void upgradePercent(double percent) override {
        char text[32];
        std::snprintf(text, sizeof text, "percent:%.3f", percent);
        events.emplace_back(text);
    }
    void upgradeFirmwareCompleted() override { events.emplace_back("completed"); }

    std::vector<std::string> take() { return std::exchange(events, {}); }
    bool saw(const std::string& event) const {
        for (const auto& e : events) {
            if (e == event) return true;
        }
        return false;
    }
};

}  // namespace trevano::testing
