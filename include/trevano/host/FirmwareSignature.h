#pragma once

// Signature check of the second sled model's firmware images: ECDSA on the P-256 curve over a
// SHA-256 digest, with a verification key that the application may replace.
//
// A signed image is laid out as
//
//     image bytes | signature (DER, at most 72 bytes) | signature length (2 bytes, little-endian)
//
// and the signature covers the image bytes only. docs/firmware.md shows how to make a key pair
// and sign an image with the openssl command line.
//
// Threading: any thread.

#include <cstdint>
#include <string>

namespace trevano::host {

// What SB_VERIFY_ecdsa gives.
enum : int {
    kSignatureValid = 0,
    kSignatureMalformed = 1,  // too short, or the length trailer does not fit the data
    kSignatureMismatch = 2,   // well formed, but not made with the verification key's private key
    kSignatureNoKey = 3,      // the verifier could not be set up
};

// Checks a whole signed image, first byte to last. 0 when it carries a valid signature.
int SB_VERIFY_ecdsa(const std::uint8_t* data, std::uint32_t data_len);

class FirmwareSignature {
public:
    // Replaces the verification key with a PEM public key ("-----BEGIN PUBLIC KEY-----"). Gives
    // false, and keeps the key in force, when the text is not a P-256 public key.
    static bool setVerificationKey(const std::string& pem);
    // The key in force, as PEM text.
    static std::string verificationKey();
    // The built-in key, in force until setVerificationKey replaces it.
    static const char* defaultVerificationKey();
    // Puts the built-in key back in force (between tests).
    static void resetForTesting();

    // The signature length trailer and the largest DER signature of a P-256 key.
    static constexpr std::uint32_t kTrailerSize = 2;
    static constexpr std::uint32_t kMaxSignatureSize = 72;
};

}  // namespace trevano::host
