#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/UUID.h"
#include "model/Extension.h"
#include "extensions/WebExtensions.h"
#include "extensions/webstore/ChromeWebStoreClient.h"

namespace korvalin {

// A manager's installs from Chrome Web Store links and its updates of the
// installed store extensions. Both fetch through the store client and end in
// the install queue; a downloaded folder goes once its installation ends.
class ChromeWebStoreInstaller {
public:
    explicit ChromeWebStoreInstaller(ExtensionHub& manager);
    ~ChromeWebStoreInstaller();
    ChromeWebStoreInstaller(const ChromeWebStoreInstaller&) = delete;
    ChromeWebStoreInstaller& operator=(const ChromeWebStoreInstaller&) = delete;

    // Installs the store's newest version of the extension a store link or ID
    // names into the active Space's Profile.
    void install(const std::string& link, WebExtensions::Confirm confirm, WebExtensions::Finished done);
    // Installs, one extension at a time, every newer store version of the
    // loaded store extensions; failures are logged. `done` runs at the end.
    void updateAll(WebExtensions::Confirm confirm, std::function<void()> done);

    const ChromeWebStore::Endpoints& endpoints() const { return endpoints_; }
    void use(ChromeWebStore::Endpoints endpoints, std::filesystem::path temporaryFolder);

private:
    struct UpdateRun;
    ChromeWebStoreClient& client();
    void updateNext(std::shared_ptr<UpdateRun> run);
    void updateFrom(std::shared_ptr<UpdateRun> run, const Extension& extension, const UUID& profileID,
                    const ChromeWebStore::Update& offer);

    ExtensionHub& manager_;
    ChromeWebStore::Endpoints endpoints_ = ChromeWebStore::Endpoints::production();
    std::filesystem::path temporaryFolder_;
    std::unique_ptr<ChromeWebStoreClient> client_;
    // The store version the user refused for each extension; not offered again.
    std::map<UUID, std::string> declinedUpdates_;
};

}  // namespace korvalin
