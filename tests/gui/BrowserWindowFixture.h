#pragma once

#include <filesystem>
#include <memory>

#include "base/FileURL.h"
#include "core/store/StoreFixture.h"
#include "downloads/DownloadManager.h"
#include "window/BrowserWindowController.h"

namespace korvalin::guitest {

// A store in a temporary folder and a real browser window over it.
class BrowserWindowTest : public storetest::StoreTest {
protected:
    // A window with its own web view cache, as the application makes it.
    BrowserWindowController& makeRealWindow(std::unique_ptr<LocationProvider> location = nullptr,
                                            std::shared_ptr<FaviconLoader> favicons = nullptr) {
        makeHiddenWindow(std::move(location), std::move(favicons)).show();
        return *controller;
    }
    // The same window, not shown yet.
    BrowserWindowController& makeHiddenWindow(std::unique_ptr<LocationProvider> location = nullptr,
                                              std::shared_ptr<FaviconLoader> favicons = nullptr) {
        std::filesystem::create_directories(folder / "Downloads");
        downloads = std::make_unique<Downloads>(fileURL(folder / "Downloads"));
        downloadManager = std::make_unique<DownloadManager>(*downloads);
        controller =
            std::make_unique<BrowserWindowController>(*browser, *downloadManager, AppPaths::under(folder / "App"),
                                                      Logger(), std::move(location), std::move(favicons));
        return *controller;
    }
    ~BrowserWindowTest() override { controller.reset(); }

    std::unique_ptr<Downloads> downloads;
    std::unique_ptr<DownloadManager> downloadManager;

    std::unique_ptr<BrowserWindowController> controller;
};

}  // namespace korvalin::guitest
