/*
 * Builds signed packages in memory and checks that Crx3::verifiedZip hands back the archive when
 * the header's proofs verify and fit the expected ID, and throws ChromeWebStore::InvalidCRX
 * otherwise. CrxPackage produces well-formed packages, while its wrap() puts arbitrary header
 * bytes before an archive, which is how the broken headers are made. Saved packages and
 * Crx3::readHeader are tested as well.
 */
#include "extensions/Crx3.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "extensions/ChromeWebStore.h"
#include "support/CrxPackages.h"

namespace korvalin {
namespace {

using testing::bytes;
using testing::CrxKey;
using testing::CrxPackage;
namespace protobuf = testing::protobuf;

// Copies the result into a string, so that it compares with == and does not depend on how long crx
// lives.
std::string zipOf(const std::string& crx, const std::string& id) {
    auto zip = Crx3::verifiedZip(bytes(crx), id);
    return {reinterpret_cast<const char*>(zip.data()), zip.size()};
}

// Begins like a ZIP file but is no real archive. That is enough because verification treats the
// archive as plain bytes and does not unpack it.
const std::string zip = "PK\x03\x04 stands in for the archive";

TEST(Crx3Test, AcceptsPackagesSignedByTheKeyOfTheirID) {
    CrxPackage rsaOnly{zip, {&CrxKey::rsa()}};
    EXPECT_EQ(zipOf(rsaOnly.bytes(), CrxKey::rsa().id()), zip);

    CrxPackage ecdsaOnly{zip, {&CrxKey::ecdsa()}};
    EXPECT_EQ(zipOf(ecdsaOnly.bytes(), CrxKey::ecdsa().id()), zip);

    // A second, publisher-like proof by another key is fine when it verifies too.
    CrxPackage both{zip, {&CrxKey::rsa(), &CrxKey::ecdsa()}};
    EXPECT_EQ(zipOf(both.bytes(), CrxKey::rsa().id()), zip);

    // Unknown fields are skipped, of every wire type.
    auto header = both.header() + protobuf::varint(7 << 3 | 0) + protobuf::varint(300) +
                  protobuf::varint(8 << 3 | 1) + std::string(8, 'x') + protobuf::varint(9 << 3 | 5) + "abcd" +
                  protobuf::bytesField(11, "unknown");
    // A protobuf field key is number << 3 | wire type, so field 8 with type 1 is 65. The added
    // fields have a varint, 8 bytes, 4 bytes and a length-prefixed value. They stand outside the
    // signed data, so the proof still verifies.
    EXPECT_EQ(zipOf(CrxPackage::wrap(header, zip), CrxKey::rsa().id()), zip);
}

TEST(Crx3Test, RefusesPackagesThatAreNotWhatTheySay) {
    const auto& key = CrxKey::rsa();
    const std::string id = key.id();
    CrxPackage good{zip, {&key}};
    const std::string header = good.header();
    // Equals the last field of the good header. The "no signed data" row cuts this many bytes off
    // the header's end, so it relies on header() writing this field last.
    const std::string signedData = protobuf::bytesField(10000, good.signedHeaderData());

    auto tamperedZip = good.bytes();
    // The archive comes last in a package, so this flips one bit of it.
    tamperedZip.back() ^= 1;
    auto tamperedSignature = good.bytes();
    // Magic, version and header length take 4 bytes each, so the header starts at 12 and this
    // changes the byte 40 into it.
    tamperedSignature[12 + 40] ^= 1;  // inside the public key or signature of the first proof
    auto version2 = good.bytes();
    // The version is a little-endian number at offset 4, so its low byte is enough to turn 3 into
    // 2.
    version2[4] = 2;
    auto badMagic = good.bytes();
    badMagic[0] = 'X';

    // A proof by another key whose crx_id is that key's: valid on its own, not this ID.
    CrxPackage otherKey{zip, {&CrxKey::otherRSA()}};
    // The ID named by crx_id, but signed only by another key.
    CrxPackage borrowedID{zip, {&CrxKey::otherRSA()}, key.crxID()};
    // A valid proof with a crx_id of the wrong length.
    CrxPackage shortID{zip, {&key}, key.crxID().substr(0, 15)};

    struct Case {
        const char* what;
        std::string crx;
    };
    // The malformed headers differ from the good one in a single respect. "\x80" announces another
    // varint byte that does not come, eleven bytes of 0xff exceed the ten a 64-bit varint can
    // have, and the length 99 is followed by no data. In "header reaching the end" the header
    // claims all the bytes and leaves no archive.
    const Case cases[] = {
        {"bad magic", badMagic},
        {"version 2", version2},
        {"header reaching the end", CrxPackage::wrap(header + zip, "")},
        {"no proof", CrxPackage::wrap(signedData, zip)},
        {"no signed data", CrxPackage::wrap(header.substr(0, header.size() - signedData.size()), zip)},
        {"tampered zip byte", tamperedZip},
        {"tampered proof", tamperedSignature},
        {"key of another ID", otherKey.bytes()},
        {"crx_id signed by another key", borrowedID.bytes()},
        {"short crx_id", shortID.bytes()},
        {"truncated varint", CrxPackage::wrap(header + "\x80", zip)},
        {"overlong varint", CrxPackage::wrap(std::string(11, '\xff') + header, zip)},
        {"length past the header", CrxPackage::wrap(header + protobuf::varint(2 << 3 | 2) + protobuf::varint(99), zip)},
        {"group wire type", CrxPackage::wrap(header + protobuf::varint(5 << 3 | 3), zip)},
        {"field number zero", CrxPackage::wrap(protobuf::varint(0 << 3 | 2) + std::string(1, '\0') + header, zip)},
        {"not a key", CrxPackage::wrap(protobuf::bytesField(2, protobuf::bytesField(1, "key") +
                                                                   protobuf::bytesField(2, "sig")) + signedData,
                                       zip)},
    };
    for (const auto& item : cases) EXPECT_THROW(zipOf(item.crx, id), ChromeWebStore::InvalidCRX) << item.what;

    // Signed by the key of its ID, but with a key too weak to trust (or on another curve than P-256).
    for (const CrxKey* weak : {&CrxKey::weakRSA(), &CrxKey::p384()}) {
        CrxPackage package{zip, {weak}};
        // Asks for the key's own ID, so a mismatch of IDs cannot be what causes the refusal. The
        // message prints 1 for the RSA key and 0 for the P-384 one.
        EXPECT_THROW(zipOf(package.bytes(), weak->id()), ChromeWebStore::InvalidCRX) << weak->isRSA();
    }

    // A well-formed package of another extension than the one asked for.
    EXPECT_THROW(zipOf(otherKey.bytes(), id), ChromeWebStore::InvalidCRX);
    // The same bytes pass under their own ID, so the refusal above is due to the ID alone.
    EXPECT_NO_THROW(zipOf(otherKey.bytes(), CrxKey::otherRSA().id()));
}

TEST(Crx3Test, RefusesSavedPackagesSignedWithWeakKeys) {
    // Takes the expected ID from the public key inside the package, preferring an RSA proof. The
    // ID thus fits by construction, and the result depends on the key and its signature.
    auto verify = [](const char* name) {
        std::ifstream stream(std::filesystem::path(KORVALIN_FUZZ_CORPUS) / "crx3" / name, std::ios::binary);
        std::string crx((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        auto zip = ChromeWebStore::zip(bytes(crx));
        // The header is what remains between the 12 fixed bytes and the archive.
        auto header = Crx3::readHeader(bytes(crx).subspan(12, crx.size() - 12 - zip.size()));
        const auto& proof = header.rsa.empty() ? header.ecdsa.at(0) : header.rsa.at(0);
        return zipOf(crx, Crx3::extensionIDOfKey(proof.publicKey));
    };
    // These two show that the lambda handles sound packages, so the throws below come from the
    // keys.
    EXPECT_NO_THROW(verify("rsa-2048.crx"));
    EXPECT_NO_THROW(verify("ecdsa-p256.crx"));
    EXPECT_THROW(verify("weak-rsa-512.crx"), ChromeWebStore::InvalidCRX);
    EXPECT_THROW(verify("weak-ecdsa-p192.crx"), ChromeWebStore::InvalidCRX);
}

TEST(Crx3Test, ReadsTheHeader) {
    CrxPackage package{zip, {&CrxKey::ecdsa(), &CrxKey::rsa()}};
    auto header = package.header();
    auto read = Crx3::readHeader(bytes(header));
    ASSERT_EQ(read.rsa.size(), 1u);
    ASSERT_EQ(read.ecdsa.size(), 1u);
    EXPECT_EQ(read.rsa[0].publicKey, CrxKey::rsa().publicKey());
    EXPECT_EQ(read.signedHeaderData, package.signedHeaderData());
    // The signed data names the first key given to CrxPackage, here the ECDSA one, unless a third
    // argument sets another ID as in borrowedID above.
    EXPECT_EQ(Crx3::crxID(bytes(*read.signedHeaderData)), CrxKey::ecdsa().crxID());
    EXPECT_EQ(Crx3::extensionIDOfKey(CrxKey::ecdsa().publicKey()), CrxKey::ecdsa().id());
    // Writes each hex digit as a letter from a (0) to p (f), high digit first: 0x01 gives "ab",
    // 0xef "op", 0xff "pp". The explicit length 10 is needed because the zero byte would otherwise
    // end the string.
    EXPECT_EQ(Crx3::extensionID(std::string("\x01\x23\x45\x67\x89\xab\xcd\xef\x00\xff", 10)),
              "abcdefghijklmnopaapp");
}

}  // namespace
}  // namespace korvalin
