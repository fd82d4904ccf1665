#pragma once

// Builds CRX version 3 packages for tests: a zip archive behind a signed
// header, with keys made for the test run. Each part can be set wrongly on
// purpose to show that a reader refuses it.

#include <glib.h>
#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/ExtensionPackages.h"

namespace korvalin::testing {

// A key pair that signs packages; RSA-2048 or ECDSA P-256.
class CrxKey {
public:
    static const CrxKey& rsa() {
        static const CrxKey key(GNUTLS_PK_RSA, 2048, GNUTLS_SIGN_RSA_SHA256);
        return key;
    }
    static const CrxKey& otherRSA() {
        static const CrxKey key(GNUTLS_PK_RSA, 2048, GNUTLS_SIGN_RSA_SHA256);
        return key;
    }
    static const CrxKey& ecdsa() {
        static const CrxKey key(GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1),
                                GNUTLS_SIGN_ECDSA_SHA256);
        return key;
    }

    // Keys too weak to be trusted, which verify otherwise.
    static const CrxKey& weakRSA() {
        static const CrxKey key(GNUTLS_PK_RSA, 1024, GNUTLS_SIGN_RSA_SHA256);
        return key;
    }
    static const CrxKey& p384() {
        static const CrxKey key(GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP384R1),
                                GNUTLS_SIGN_ECDSA_SHA256);
        return key;
    }

    CrxKey(const CrxKey&) = delete;
    CrxKey& operator=(const CrxKey&) = delete;
    ~CrxKey() { gnutls_privkey_deinit(key_); }

    bool isRSA() const { return signing_ == GNUTLS_SIGN_RSA_SHA256; }
    const std::string& publicKey() const { return publicKey_; }

    // The 16 bytes of `crx_id` this key stands for.
    std::string crxID() const {
        std::string digest(32, '\0');
        gsize size = digest.size();
        GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
        g_checksum_update(checksum, reinterpret_cast<const guchar*>(publicKey_.data()),
                          static_cast<gssize>(publicKey_.size()));
        g_checksum_get_digest(checksum, reinterpret_cast<guint8*>(digest.data()), &size);
        g_checksum_free(checksum);
        return digest.substr(0, 16);
    }
    // The store ID: each half-byte of crxID() as a letter "a" to "p".
    std::string id() const {
        std::string id;
        for (unsigned char byte : crxID()) {
            id += char('a' + (byte >> 4));
            id += char('a' + (byte & 0x0f));
        }
        return id;
    }

    std::string sign(const std::string& message) const {
        gnutls_datum_t data{reinterpret_cast<unsigned char*>(const_cast<char*>(message.data())),
                            static_cast<unsigned int>(message.size())};
        gnutls_datum_t signature{};
        if (gnutls_privkey_sign_data2(key_, signing_, 0, &data, &signature) < 0)
            throw std::runtime_error("cannot sign");
        std::string result(reinterpret_cast<char*>(signature.data), signature.size);
        gnutls_free(signature.data);
        return result;
    }

private:
    CrxKey(gnutls_pk_algorithm_t algorithm, unsigned bits, gnutls_sign_algorithm_t signing) : signing_(signing) {
        gnutls_privkey_init(&key_);
        if (gnutls_privkey_generate2(key_, algorithm, bits, 0, nullptr, 0) < 0)
            throw std::runtime_error("cannot make a key");
        gnutls_pubkey_t publicKey;
        gnutls_pubkey_init(&publicKey);
        gnutls_pubkey_import_privkey(publicKey, key_, 0, 0);
        gnutls_datum_t der{};
        gnutls_pubkey_export2(publicKey, GNUTLS_X509_FMT_DER, &der);
        publicKey_.assign(reinterpret_cast<char*>(der.data), der.size);
        gnutls_free(der.data);
        gnutls_pubkey_deinit(publicKey);
    }

    gnutls_privkey_t key_ = nullptr;
    gnutls_sign_algorithm_t signing_;
    std::string publicKey_;
};

namespace protobuf {

inline std::string varint(std::uint64_t value) {
    std::string bytes;
    do {
        std::uint8_t byte = value & 0x7f;
        value >>= 7;
        if (value) byte |= 0x80;
        bytes += char(byte);
    } while (value);
    return bytes;
}

inline std::string bytesField(std::uint64_t number, const std::string& value) {
    return varint(number << 3 | 2) + varint(value.size()) + value;
}

}  // namespace protobuf

// The text's bytes as the package readers take them.
inline std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::string littleEndian32(std::uint32_t value) {
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8) bytes += char((value >> shift) & 0xff);
    return bytes;
}

// The zip file of a package, as bytes.
inline std::string zipBytes(const PackageFiles& files) {
    gchar* made = nullptr;
    int descriptor = g_file_open_tmp("korvalin-crx-XXXXXX.zip", &made, nullptr);
    if (descriptor < 0) throw std::runtime_error("no temporary file");
    close(descriptor);
    std::filesystem::path file(made);
    g_free(made);
    writeZip(file, files);
    std::ifstream stream(file, std::ios::binary);
    std::stringstream bytes;
    bytes << stream.rdbuf();
    std::filesystem::remove(file);
    return bytes.str();
}

// The parts of one package; by default a well-formed package signed by the
// given keys, whose `crx_id` is the first key's.
struct CrxPackage {
    std::string zip;
    std::vector<const CrxKey*> keys;
    std::optional<std::string> crxID{};  // 16 raw bytes; the first key's when absent

    std::string signedHeaderData() const {
        return protobuf::bytesField(1, crxID ? *crxID : keys.front()->crxID());
    }

    std::string header() const {
        auto signedData = signedHeaderData();
        std::string message = std::string("CRX3 SignedData\0", 16) + littleEndian32(signedData.size()) + signedData + zip;
        std::string header;
        for (const CrxKey* key : keys) {
            std::string proof = protobuf::bytesField(1, key->publicKey()) + protobuf::bytesField(2, key->sign(message));
            header += protobuf::bytesField(key->isRSA() ? 2 : 3, proof);
        }
        return header + protobuf::bytesField(10000, signedData);
    }

    static std::string wrap(const std::string& header, const std::string& zip) {
        return "Cr24" + littleEndian32(3) + littleEndian32(header.size()) + header + zip;
    }

    std::string bytes() const { return wrap(header(), zip); }
};

}  // namespace korvalin::testing
