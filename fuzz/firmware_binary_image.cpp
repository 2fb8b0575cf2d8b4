// Feeds arbitrary files to the binary-image path: the signature check (which must refuse them,
// and accept them once signed with the key in force, and refuse them again with any byte
// changed), the header reader, and the cutter, whose packets the virtual sled's boot loader must
// take whole and put back together into the very file.

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "firmware/FirmwareImage.h"
#include "sim/pm/BootLoader.h"
#include "trevano/host/FirmwareSignature.h"

namespace {

using namespace trevano;

volatile unsigned g_sink = 0;

void check(bool condition) {
    if (!condition) std::abort();
}

// A key pair made once per run; its public half becomes the verification key.
EVP_PKEY* signingKey() {
    static EVP_PKEY* key = [] {
        EVP_PKEY* k = EVP_EC_gen("P-256");
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, k);
        char* pem = nullptr;
        const long n = BIO_get_mem_data(bio, &pem);
        check(host::FirmwareSignature::setVerificationKey(
            std::string(pem, static_cast<std::size_t>(n))));
        BIO_free(bio);
        return k;
    }();
    return key;
}

Bytes signedCopy(const std::uint8_t* data, std::size_t size) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::size_t length = 0;
    EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, signingKey());
    EVP_DigestSign(context, nullptr, &length, data, size);
    Bytes der(length);
    EVP_DigestSign(context, der.data(), &length, data, size);
    EVP_MD_CTX_free(context);
    der.resize(length);
    Bytes out(data, data + size);
    out.insert(out.end(), der.begin(), der.end());
    out.push_back(static_cast<std::uint8_t>(length & 0xFF));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    return out;
}

int verify(const Bytes& file) {
    return host::SB_VERIFY_ecdsa(file.data(), static_cast<std::uint32_t>(file.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    signingKey();
    const Bytes file(data, data + size);
    g_sink = g_sink + static_cast<unsigned>(verify(file));

    const SledFirmwareHeader header = firmware::readHeader(file);
    check(header.version.size() <= 16 && header.type.size() <= 1 && header.date.size() <= 16 &&
          header.time.size() <= 16);
    check((header.ver == 0) || size >= firmware::kHeaderMinimumFile);

    if (size > 0 && size <= 4096) {
        const Bytes signedFile = signedCopy(data, size);
        check(verify(signedFile) == host::kSignatureValid);
        Bytes spoiled = signedFile;
        spoiled[data[0] % spoiled.size()] ^= static_cast<std::uint8_t>(1u << (data[size - 1] % 8));
        check(verify(spoiled) != host::kSignatureValid);
    }

    const firmware::PreparedImage image = firmware::cutBinaryImage(file);
    const std::size_t count = (size + firmware::kBinaryPacket - 1) / firmware::kBinaryPacket;
    if (count > static_cast<std::size_t>(firmware::kMaxPackets)) {
        check(!image.ok() && image.packets.empty());
        return 0;
    }
    check(image.ok() && image.packets.size() == count);
    if (count == 0) return 0;
    unsigned finished = 0;
    unsigned refused = 0;
    sim::BootLoader loader([&](std::uint8_t event) {
        finished += event == sim::BootLoader::kFinished;
        refused += event == sim::BootLoader::kRefused;
    });
    loader.enable(sim::BootLoader::Layout::Stream);
    for (const Bytes& p : image.packets) loader.packet(p);
    check(refused == 0 && finished == 1 && loader.stream() == file);
    return 0;
}
