#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/Error.h"
#include "base/URL.h"

namespace korvalin {

// What Korvalin knows about the Chrome Web Store, as pure functions: store
// IDs in links and text, extension names in page titles, the update check's
// request and answer, the zip inside a CRX package and version order.
namespace ChromeWebStore {

// Where the store lives; tests give a local server instead.
struct Endpoints {
    URL updateService;                     // the update check, path "/service/update2/crx"
    std::vector<std::string> detailHosts;  // hosts of extension detail pages, compared exactly

    static Endpoints production();

    // Whether the update service is a test server on this machine, the only
    // case in which packages may come over plain http.
    bool isLocal() const;

    friend bool operator==(const Endpoints&, const Endpoints&) = default;
};

// The store's offer for one extension.
struct Update {
    std::string version;
    URL url;             // the CRX package
    std::string sha256;  // hexadecimal, as the answer writes it

    friend bool operator==(const Update&, const Update&) = default;
};

// Data that is not a CRX version 3 package with a non-empty archive, or
// whose signatures do not hold.
class InvalidCRX : public Error {
public:
    InvalidCRX() : Error("The data isn't a valid Chrome Web Store package.") {}
};

// Whether the text is a store ID: 32 letters "a" to "p".
bool isExtensionID(std::string_view text);

// The store ID the text is, or that a detail-page link in it names.
std::optional<std::string> extensionID(std::string_view text, const Endpoints& endpoints = Endpoints::production());

// The extension's name in the title of its store page.
std::optional<std::string> extensionName(std::string_view pageTitle);
// The menu entry that adds the extension a store page shows: "Add “Name”",
// or "Add This Extension" when the title names none.
std::string addTitle(std::string_view pageTitle);

// The update-check request for one (valid) ID.
URL updateCheckURL(std::string_view id, const Endpoints& endpoints = Endpoints::production());

// Whether a package may be downloaded from `url`: https, or http only from
// this machine while the update service is a local test server.
bool isPackageURLAllowed(const URL& url, const Endpoints& endpoints = Endpoints::production());

// The offer for `id` in an update-check answer; what was read before a parse
// error counts.
std::optional<Update> update(std::span<const std::uint8_t> answer, std::string_view id,
                             const Endpoints& endpoints = Endpoints::production());

// The zip archive inside a CRX version 3 package (a view into `crx`).
// Throws InvalidCRX.
std::span<const std::uint8_t> zip(std::span<const std::uint8_t> crx);

// Whether `version` is newer than `other`, comparing dot-separated numbers.
bool isVersion(std::string_view version, std::string_view other);

}  // namespace ChromeWebStore

}  // namespace korvalin
