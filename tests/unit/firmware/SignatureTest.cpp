// The signature check of binary images and its verification key setting.

#include "trevano/host/FirmwareSignature.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <string>

#include "FirmwareTestSupport.h"

namespace trevano::host {
namespace {

using trevano::testing::sample;
using trevano::testing::SigningKey;

// An empty file goes in with length 0 and whatever data() returns, which may be null.
int verify(const Bytes& file) {
    return SB_VERIFY_ecdsa(file.data(), static_cast<std::uint32_t>(file.size()));
}

std::string publicPemOf(EVP_PKEY* key) {
    std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_PUBKEY(bio.get(), key);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // The memory belongs to the BIO, so the text is copied out before `bio` frees it.
    return std::string(data, static_cast<std::size_t>(size));
}

class SignatureTest : public ::testing::Test {
protected:
    // Each test gets a fresh key pair, so the matching public key has to be in force before
    // anything is verified.
    void SetUp() override { ASSERT_TRUE(FirmwareSignature::setVerificationKey(key.publicPem())); }
    SigningKey key;
    const Bytes image = sample(3000);
};

TEST_F(SignatureTest, AValidSignatureAndEveryWayToSpoilIt) {
    const Bytes good = key.sign(image);
    EXPECT_EQ(verify(good), kSignatureValid);

    struct Case {
        const char* name;
        Bytes file;
        int expected;  // kAnyFailure: whichever failure
    };
    // Flipping the low bit of the length moves the assumed start of the signature by one byte.
    // What the verifier then meets depends on the signature, so just success is ruled out.
    constexpr int kAnyFailure = -1;
    const std::size_t signatureAt = image.size();
    // An offset past the end returns the file unchanged. It would then verify, and the case would
    // fail rather than pass unnoticed.
    const auto changed = [&](std::size_t at) {
        Bytes f = good;
        if (at < f.size()) f[at] = static_cast<std::uint8_t>(f[at] ^ 0x01);
        return f;
    };
    // The trailer still gives the right length counted back from the end, so the extra byte counts
    // as image and the digest no longer fits.
    Bytes longer = good;
    longer.insert(longer.begin() + static_cast<std::ptrdiff_t>(signatureAt), 0x00);
    // Offset 8 of the signature lies inside its first integer, past the DER headers, so the
    // structure still parses and only the check fails. Cutting one byte shifts the trailer: the
    // old low length byte, about 70, becomes the high one and claims some 17,920 bytes in a file
    // of about 3,070.
    const std::vector<Case> cases{
        {"an image byte changed", changed(10), kSignatureMismatch},
        {"the last image byte changed", changed(signatureAt - 1), kSignatureMismatch},
        {"a signature byte changed", changed(signatureAt + 8), kSignatureMismatch},
        {"the length trailer changed", changed(good.size() - 2), kAnyFailure},
        {"a byte slipped in before the signature", longer, kSignatureMismatch},
        {"truncated by one byte", Bytes(good.begin(), good.end() - 1), kSignatureMalformed},
        {"the image alone", image, kSignatureMalformed},
        {"another key's signature", SigningKey().sign(image), kSignatureMismatch},
        {"only a trailer", Bytes{0x00, 0x00}, kSignatureMalformed},
        {"a length longer than the file", Bytes{0x01, 0x02, 0x40, 0x00}, kSignatureMalformed},
        {"nothing", Bytes{}, kSignatureMalformed},
    };
    for (const Case& c : cases) {
        if (c.expected == kAnyFailure) {
            EXPECT_NE(verify(c.file), kSignatureValid) << c.name;
        } else {
            EXPECT_EQ(verify(c.file), c.expected) << c.name;
        }
    }
    EXPECT_NE(SB_VERIFY_ecdsa(nullptr, 10), kSignatureValid);
}

TEST_F(SignatureTest, TheKeySetting) {
    // Signed before the refusals, so verifying it again shows which key is really used, not just
    // which text is stored.
    const Bytes signedImage = key.sign(image);
    const std::string pem = key.publicPem();
    EXPECT_EQ(FirmwareSignature::verificationKey(), pem);

    // Refused keys leave the one in force.
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> p384(EVP_EC_gen("P-384"), &EVP_PKEY_free);
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> ed25519(
        EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free);
    for (const std::string& bad : {std::string(), std::string("not a key"), publicPemOf(p384.get()),
                                   publicPemOf(ed25519.get())}) {
        EXPECT_FALSE(FirmwareSignature::setVerificationKey(bad)) << bad;
        EXPECT_EQ(FirmwareSignature::verificationKey(), pem);
        EXPECT_EQ(verify(signedImage), kSignatureValid);
    }

    // The built-in key comes back with a reset; this test's images do not pass it.
    FirmwareSignature::resetForTesting();
    EXPECT_EQ(FirmwareSignature::verificationKey(), FirmwareSignature::defaultVerificationKey());
    // The signature is well formed but made with another key, hence a mismatch and not a malformed
    // file.
    EXPECT_EQ(verify(signedImage), kSignatureMismatch);
}

}  // namespace
}  // namespace trevano::host
