/*
 * Reads the protocol-buffer header of a signed extension package and checks its signatures with
 * GnuTLS. verifiedZip drives the sequence: it cuts out the header, compares the package's
 * identifier with the wanted one, hashes the signed header data together with the archive, and
 * tests every proof against that one digest. The archive span is returned only after all of this
 * has passed. Malformed input throws InvalidCRX where it is met, while the signature helpers
 * return false and leave the throw to verifiedZip.
 */
#include "extensions/Crx3.h"

#include <glib.h>
#include <gnutls/abstract.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <array>
#include <memory>

#include "extensions/ChromeWebStore.h"

namespace korvalin {

namespace {

using ChromeWebStore::InvalidCRX;

// Field numbers of the header's messages.
constexpr std::uint64_t headerRSAProof = 2;
constexpr std::uint64_t headerECDSAProof = 3;
constexpr std::uint64_t headerSignedData = 10000;
constexpr std::uint64_t proofPublicKey = 1;
constexpr std::uint64_t proofSignature = 2;
constexpr std::uint64_t signedDataCrxID = 1;

// The explicit length keeps the trailing zero byte, which is hashed too; a view built from the
// literal alone would stop after 15 characters.
constexpr std::string_view signatureContext{"CRX3 SignedData\0", 16};

// One field of a protocol-buffer message; `bytes` is set for
// length-delimited fields only.
struct Field {
    std::uint64_t number;
    std::span<const std::uint8_t> bytes;
    // Tells an empty length-delimited field from a number field, whose `bytes` is empty as well.
    bool isLengthDelimited;
};

// Walks one message front to back. offset_ never passes data_.size(), so the subtractions below
// cannot wrap. Fields are views into the input, which must outlive them.
class MessageReader {
public:
    explicit MessageReader(std::span<const std::uint8_t> data) : data_(data) {}

    bool atEnd() const { return offset_ == data_.size(); }

    // Call only while atEnd() is false; at the end, reading the key throws.
    Field next() {
        // The low three bits are the wire type, the rest the field number: key 0x12 is 18, so
        // number 2 and type 2.
        auto key = varint();
        auto number = key >> 3;
        if (number == 0 || number > 0x1fffffff) throw InvalidCRX();
        switch (key & 7) {
            case 0:
                varint();
                return {number, {}, false};
            case 1:
                skip(8);
                return {number, {}, false};
            case 2: {
                auto length = varint();
                // Compared with what is left instead of added to offset_, so a huge length cannot
                // overflow, and the casts below lose nothing.
                if (length > data_.size() - offset_) throw InvalidCRX();
                auto bytes = data_.subspan(offset_, static_cast<std::size_t>(length));
                offset_ += static_cast<std::size_t>(length);
                return {number, bytes, true};
            }
            case 5:
                skip(4);
                return {number, {}, false};
            default:  // groups and undefined wire types
                throw InvalidCRX();
        }
    }

private:
    // Seven bits per byte, lowest group first, with the high bit meaning "more follows": 0x90 0x4E
    // gives 16 + 78 * 128 = 10000.
    std::uint64_t varint() {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (offset_ == data_.size()) throw InvalidCRX();
            std::uint8_t byte = data_[offset_++];
            // The tenth byte has room for one bit only; anything larger would not fit 64 bits.
            if (shift == 63 && byte > 1) throw InvalidCRX();
            value |= std::uint64_t(byte & 0x7f) << shift;
            if (!(byte & 0x80)) return value;
        }
        throw InvalidCRX();
    }
    void skip(std::size_t count) {
        if (count > data_.size() - offset_) throw InvalidCRX();
        offset_ += count;
    }

    std::span<const std::uint8_t> data_;
    std::size_t offset_ = 0;
};

std::string text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A view, not a copy: the text must outlive it.
std::span<const std::uint8_t> span(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// GnuTLS wants a mutable pointer even for input it only reads. The datum borrows the bytes.
gnutls_datum_t datum(std::span<const std::uint8_t> bytes) {
    return {const_cast<unsigned char*>(bytes.data()), static_cast<unsigned int>(bytes.size())};
}

// A repeated key or signature replaces the earlier one; a missing one stays empty.
Crx3Proof readProof(std::span<const std::uint8_t> message) {
    Crx3Proof proof;
    MessageReader reader(message);
    while (!reader.atEnd()) {
        auto field = reader.next();
        if (!field.isLengthDelimited) continue;
        if (field.number == proofPublicKey) proof.publicKey = text(field.bytes);
        if (field.number == proofSignature) proof.signature = text(field.bytes);
    }
    return proof;
}

// SHA-256 of the signed message, computed in pieces so the archive is never copied.
std::array<std::uint8_t, 32> signedDigest(const std::string& signedHeaderData, std::span<const std::uint8_t> zip) {
    // The length is hashed as four bytes, so a larger size could not be represented.
    if (signedHeaderData.size() > 0xffffffffu) throw InvalidCRX();
    auto length = static_cast<std::uint32_t>(signedHeaderData.size());
    // Little-endian whatever the host's byte order: 300 becomes 2C 01 00 00.
    const std::uint8_t lengthBytes[4] = {std::uint8_t(length), std::uint8_t(length >> 8), std::uint8_t(length >> 16),
                                         std::uint8_t(length >> 24)};
    std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksum(g_checksum_new(G_CHECKSUM_SHA256),
                                                                    g_checksum_free);
    // Context, length, header data, archive: signatures cover exactly this order, so moving an
    // update would make valid packages fail.
    g_checksum_update(checksum.get(), span(signatureContext).data(), signatureContext.size());
    g_checksum_update(checksum.get(), lengthBytes, sizeof lengthBytes);
    g_checksum_update(checksum.get(), span(signedHeaderData).data(), signedHeaderData.size());
    // GChecksum takes a signed length; feed a large archive in pieces.
    constexpr std::size_t piece = 1 << 30;
    for (std::size_t offset = 0; offset < zip.size(); offset += piece)
        g_checksum_update(checksum.get(), zip.data() + offset, std::min(piece, zip.size() - offset));
    std::array<std::uint8_t, 32> digest{};
    // On input the buffer's capacity, on output the bytes written.
    gsize size = digest.size();
    g_checksum_get_digest(checksum.get(), digest.data(), &size);
    return digest;
}

// Keys the store signs with: RSA of 2048 bits or more, ECDSA on P-256 only.
// Weaker keys can be forged or chosen to collide with a store ID.
bool isStrongEnough(gnutls_pubkey_t key, gnutls_pk_algorithm_t algorithm, unsigned bits) {
    if (algorithm == GNUTLS_PK_RSA) return bits >= 2048;
    if (algorithm != GNUTLS_PK_ECDSA) return false;
    // A key size of 256 bits does not identify the curve, so the curve itself is read. The export
    // also allocates both coordinates, which are freed here unused.
    gnutls_ecc_curve_t curve = GNUTLS_ECC_CURVE_INVALID;
    gnutls_datum_t x{}, y{};
    if (gnutls_pubkey_export_ecc_raw(key, &curve, &x, &y) < 0) return false;
    gnutls_free(x.data);
    gnutls_free(y.data);
    return curve == GNUTLS_ECC_CURVE_SECP256R1;
}

bool verifies(const Crx3Proof& proof, gnutls_pk_algorithm_t algorithm, gnutls_sign_algorithm_t signing,
              const std::array<std::uint8_t, 32>& digest) {
    gnutls_pubkey_t raw = nullptr;
    if (gnutls_pubkey_init(&raw) < 0) return false;
    // Owns the key from here on, so each early return releases it.
    std::unique_ptr<gnutls_pubkey_st, decltype(&gnutls_pubkey_deinit)> key(raw, gnutls_pubkey_deinit);
    auto keyData = datum(span(proof.publicKey));
    if (gnutls_pubkey_import(key.get(), &keyData, GNUTLS_X509_FMT_DER) < 0) return false;
    unsigned bits = 0;
    // The header list a proof came from sets the algorithm; a key of another kind is refused.
    if (gnutls_pubkey_get_pk_algorithm(key.get(), &bits) != static_cast<int>(algorithm)) return false;
    if (!isStrongEnough(key.get(), algorithm, bits)) return false;
    auto hash = datum(digest);
    auto signature = datum(span(proof.signature));
    return gnutls_pubkey_verify_hash2(key.get(), signing, 0, &hash, &signature) >= 0;
}

}  // namespace

// Proofs accumulate in header order, while a repeated signed-data field replaces the earlier one.
Crx3Header Crx3::readHeader(std::span<const std::uint8_t> header) {
    Crx3Header result;
    MessageReader reader(header);
    while (!reader.atEnd()) {
        auto field = reader.next();
        if (!field.isLengthDelimited) continue;
        if (field.number == headerRSAProof) result.rsa.push_back(readProof(field.bytes));
        if (field.number == headerECDSAProof) result.ecdsa.push_back(readProof(field.bytes));
        if (field.number == headerSignedData) result.signedHeaderData = text(field.bytes);
    }
    return result;
}

// Returns the raw bytes without checking their length; verifiedZip requires 16.
std::optional<std::string> Crx3::crxID(std::span<const std::uint8_t> signedHeaderData) {
    std::optional<std::string> id;
    MessageReader reader(signedHeaderData);
    while (!reader.atEnd()) {
        auto field = reader.next();
        if (field.isLengthDelimited && field.number == signedDataCrxID) id = text(field.bytes);
    }
    return id;
}

std::string Crx3::extensionID(std::string_view crxID) {
    std::string id;
    // Unsigned, so that bytes above 0x7f shift to 0 to 15: 0x3F becomes "dp".
    for (unsigned char byte : crxID) {
        id += char('a' + (byte >> 4));
        id += char('a' + (byte & 0x0f));
    }
    return id;
}

std::string Crx3::extensionIDOfKey(std::string_view publicKey) {
    std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksum(g_checksum_new(G_CHECKSUM_SHA256),
                                                                    g_checksum_free);
    g_checksum_update(checksum.get(), span(publicKey).data(), static_cast<gssize>(publicKey.size()));
    std::array<std::uint8_t, 32> digest{};
    gsize size = digest.size();
    g_checksum_get_digest(checksum.get(), digest.data(), &size);
    return extensionID(std::string_view(reinterpret_cast<const char*>(digest.data()), 16));
}

std::span<const std::uint8_t> Crx3::verifiedZip(std::span<const std::uint8_t> crx, std::string_view id) {
    auto zip = ChromeWebStore::zip(crx);
    // The header is what lies between the first 12 bytes and the archive, which relies on the
    // archive reaching to the package's end.
    auto header = readHeader(crx.subspan(12, crx.size() - 12 - zip.size()));
    if ((header.rsa.empty() && header.ecdsa.empty()) || !header.signedHeaderData) throw InvalidCRX();
    auto crxID = Crx3::crxID(span(*header.signedHeaderData));
    // extensionID accepts input of any length, so the size is checked separately.
    if (!crxID || crxID->size() != 16 || extensionID(*crxID) != id) throw InvalidCRX();

    auto digest = signedDigest(*header.signedHeaderData, zip);
    bool hasIDKey = false;
    auto checkAll = [&](const std::vector<Crx3Proof>& proofs, gnutls_pk_algorithm_t algorithm,
                        gnutls_sign_algorithm_t signing) {
        // One failing proof refuses the package even when others verify. Keys may differ between
        // proofs, as long as one of them hashes to the wanted ID.
        for (const auto& proof : proofs) {
            if (!verifies(proof, algorithm, signing, digest)) throw InvalidCRX();
            hasIDKey = hasIDKey || extensionIDOfKey(proof.publicKey) == id;
        }
    };
    checkAll(header.rsa, GNUTLS_PK_RSA, GNUTLS_SIGN_RSA_SHA256);
    checkAll(header.ecdsa, GNUTLS_PK_ECDSA, GNUTLS_SIGN_ECDSA_SHA256);
    // A good signature shows only that some key signed the data; this ties the signer to the ID.
    if (!hasIDKey) throw InvalidCRX();
    return zip;
}

}  // namespace korvalin
