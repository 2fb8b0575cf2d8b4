/*
 * Checks the ECDSA signature at the end of a firmware image against a replaceable P-256 public
 * key, using SHA-256. The data is laid out as image, signature, then a trailer whose last two
 * bytes give the signature's length. Verification first validates that layout, then takes a
 * reference to the current key and runs OpenSSL without holding the key's mutex. A new key must
 * parse before it replaces the old one.
 */
#include "trevano/host/FirmwareSignature.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace trevano::host {

namespace {

// The sled maker's signing key; its private half is not part of this project.
constexpr const char* kDefaultKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEGR1CRJkfeRyVFdWz77I7arYWwh/U\n"
    "wmdIT//GM3TZUZcheYl1+JUSUfLxQtbr38Acb/iCnF5B00HlBU34NkCcgA==\n"
    "-----END PUBLIC KEY-----\n";

using Key = std::shared_ptr<EVP_PKEY>;

// A P-256 public key from PEM text; none for anything else.
Key parseKey(const std::string& pem) {
    // Keeps the size within int for the cast below; the limit is 1048576 bytes, as the shift binds
    // tighter than the comparison.
    if (pem.size() > 1 << 20) return nullptr;
    std::unique_ptr<BIO, int (*)(BIO*)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    if (!bio) return nullptr;
    // On a parse failure this owns a null pointer, which EVP_PKEY_free accepts.
    Key key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    // OpenSSL queues errors per thread; clearing them keeps a rejected key from showing up as the
    // failure of a later, unrelated call.
    ERR_clear_error();
    if (!key || !EVP_PKEY_is_a(key.get(), "EC")) return nullptr;
    char group[64] = {};
    std::size_t length = 0;
    // Being an EC key is not enough, as other curves share that type; prime256v1 is OpenSSL's name
    // for P-256.
    if (EVP_PKEY_get_group_name(key.get(), group, sizeof group, &length) != 1 ||
        std::strcmp(group, "prime256v1") != 0) {
        ERR_clear_error();
        return nullptr;
    }
    return key;
}

// The text and the parsed key describe the same key, so both change under one lock.
struct KeyState {
    std::mutex mutex;
    std::string pem = kDefaultKey;
    Key key = parseKey(kDefaultKey);
};

KeyState& state() {
    static KeyState s;
    return s;
}

// Returns a shared reference, so a verification in progress keeps its key alive when
// setVerificationKey swaps in another.
Key currentKey() {
    KeyState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.key;
}

}  // namespace

bool FirmwareSignature::setVerificationKey(const std::string& pem) {
    Key key = parseKey(pem);
    // Rejected text leaves the previous key in force.
    if (!key) return false;
    KeyState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.pem = pem;
    s.key = std::move(key);
    return true;
}

std::string FirmwareSignature::verificationKey() {
    KeyState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.pem;
}

const char* FirmwareSignature::defaultVerificationKey() {
    return kDefaultKey;
}

void FirmwareSignature::resetForTesting() {
    setVerificationKey(kDefaultKey);
}

int SB_VERIFY_ecdsa(const std::uint8_t* data, std::uint32_t data_len) {
    using S = FirmwareSignature;
    // Past this check, subtracting kTrailerSize from the unsigned length cannot wrap and leaves at
    // least 1.
    if (data == nullptr || data_len <= S::kTrailerSize) return kSignatureMalformed;
    // Low byte first: the bytes 0x2C 0x01 give 44 + 256 = 300.
    const std::uint32_t signatureSize =
        data[data_len - 2] | (static_cast<std::uint32_t>(data[data_len - 1]) << 8);
    // The image itself must not be empty.
    if (signatureSize == 0 || signatureSize > S::kMaxSignatureSize ||
        signatureSize >= data_len - S::kTrailerSize) {
        return kSignatureMalformed;
    }
    // At least 1 after the checks above, and also the offset of the signature. With 1072 bytes
    // before the trailer and a 72-byte signature, the image is bytes 0 to 999 and the signature
    // starts at 1000.
    const std::uint32_t imageSize = data_len - S::kTrailerSize - signatureSize;
    const Key key = currentKey();
    if (!key) return kSignatureNoKey;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context ||
        EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
        ERR_clear_error();
        return kSignatureNoKey;
    }
    // 1 valid, 0 invalid, negative for a malformed signature.
    const int verdict =
        EVP_DigestVerify(context.get(), data + imageSize, signatureSize, data, imageSize);
    ERR_clear_error();
    // Zero and negative verdicts both become kSignatureMismatch; kSignatureMalformed is returned
    // only for a bad layout.
    return verdict == 1 ? kSignatureValid : kSignatureMismatch;
}

}  // namespace trevano::host
