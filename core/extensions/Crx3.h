#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvalin {

// One signature of a CRX package: a public key (SubjectPublicKeyInfo, DER)
// and its signature over the signed data.
struct Crx3Proof {
    std::string publicKey;
    std::string signature;

    friend bool operator==(const Crx3Proof&, const Crx3Proof&) = default;
};

// The signed header in front of a CRX version 3 package's zip archive.
struct Crx3Header {
    std::vector<Crx3Proof> rsa;
    std::vector<Crx3Proof> ecdsa;
    std::optional<std::string> signedHeaderData;

    friend bool operator==(const Crx3Header&, const Crx3Header&) = default;
};

// Reads and checks CRX version 3 packages. Every failure throws
// ChromeWebStore::InvalidCRX.
class Crx3 {
public:
    // Reads the header's protocol-buffer encoding; refuses truncated fields,
    // overlong lengths and unknown wire types, skips unknown fields.
    static Crx3Header readHeader(std::span<const std::uint8_t> header);

    // The 16-byte `crx_id` inside the signed header data; absent when it has none.
    static std::optional<std::string> crxID(std::span<const std::uint8_t> signedHeaderData);

    // The store ID of 16 identifier bytes: each half-byte as one letter "a" to "p".
    static std::string extensionID(std::string_view crxID);
    // The store ID a public key stands for: the first 16 bytes of its SHA-256.
    static std::string extensionIDOfKey(std::string_view publicKey);

    // The zip archive of a package for `id`: every RSA and ECDSA proof must
    // verify over the signed data and the archive with a key of RSA-2048 or
    // more or ECDSA P-256, one proof's key must give the header's `crx_id`,
    // and that must be `id`.
    static std::span<const std::uint8_t> verifiedZip(std::span<const std::uint8_t> crx, std::string_view id);
};

}  // namespace korvalin
