/*
 * Takes the zip out of an extension package, then reads the header in front of it and tries the
 * IDs and keys found there. A package refused with InvalidCRX at any step ends the run quietly.
 */
#include "extensions/ChromeWebStore.h"
#include "extensions/Crx3.h"
#include "fuzz/FuzzTargets.h"

namespace korvalin::fuzz {

void crx3(Input input) {
    try {
        auto zip = ChromeWebStore::zip(input);
        require(!zip.empty() && zip.data() + zip.size() == input.data() + input.size(), "the zip ends the package");
        // The zip is the tail of the input, so the header is what lies between the first 12 bytes
        // and the zip: 100 bytes with a 60-byte zip leave 28.
        auto header = Crx3::readHeader(input.subspan(12, input.size() - 12 - zip.size()));
        if (header.signedHeaderData) {
            auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(header.signedHeaderData->data()),
                                   header.signedHeaderData->size());
            if (auto id = Crx3::crxID(bytes); id && id->size() == 16) {
                auto storeID = Crx3::extensionID(*id);
                require(ChromeWebStore::isExtensionID(storeID), "crx IDs give store IDs");
                (void)Crx3::verifiedZip(input, storeID);
            }
        }
        for (const auto& proof : header.rsa) (void)Crx3::extensionIDOfKey(proof.publicKey);
    } catch (const ChromeWebStore::InvalidCRX&) {
    }
}

}  // namespace korvalin::fuzz
