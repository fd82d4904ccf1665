#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/FileURL.h"
#include "downloads/DownloadManager.h"
#include "gui/MainLoop.h"
#include "gui/PageScript.h"
#include "gui/PointerClicks.h"
#include "gui/WidgetSearch.h"
#include "storage/ProfileDatabase.h"
#include "support/FakeLocationProvider.h"
#include "support/StoreFixture.h"
#include "web/SitePermissionRequests.h"
#include "web/WebViewCache.h"

namespace korvalin::guitest {

// A store, a window's web view cache over it and a shown window to put views in.
class WebViewCacheTest : public storetest::StoreTest {
protected:
    WebViewCacheTest() {
        open();
        requests = std::make_unique<SitePermissionRequests>(*browser);
        // A fresh home: its downloads folder does not exist yet.
        downloads = std::make_unique<Downloads>(fileURL(folder / "home" / "Downloads"));
        downloadManager = std::make_unique<DownloadManager>(*downloads);
        auto fake = std::make_unique<FakeLocationProvider>();
        location = fake.get();
        location->answerWith(Location{52.52, 13.405, 35, -1, -1, Date::fromUnix(1'700'000'000)});
        makeCache(std::move(fake));
        window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
        gtk_window_present(GTK_WINDOW(window));
    }
    // A cache that stops a load after `loadTimeout` without a commit.
    void makeCache(std::unique_ptr<FakeLocationProvider> fake = nullptr,
                   std::chrono::milliseconds loadTimeout = std::chrono::seconds(60)) {
        cache.reset();
        cache = std::make_unique<WebViewCache>(
            *browser, [this](WebKitDownload* download) { downloadManager->adopt(download); }, *requests,
            AppPaths::under(folder / "App"), Logger(), std::move(fake), loadTimeout);
    }
    ~WebViewCacheTest() override {
        cache.reset();
        gtk_window_destroy(GTK_WINDOW(window));
        requests.reset();
        downloadManager.reset();
    }

    // The tab's page has finished loading once the store knows its icon.
    bool finished(const UUID& id) const { return browser->tab(id) && browser->tab(id)->faviconURL; }
    std::string title(const UUID& id) const { return browser->tab(id) ? browser->tab(id)->pageTitle : ""; }
    std::vector<HistoryEntry> history(const UUID& tabID, const std::string& query) const {
        return ProfileDatabase::open(browser->profileOfTab(tabID)->id, appFile()).searchHistoryNow(query, 10, now);
    }

    WebKitWebView* show(const Tab& tab) {
        GObjectRef<WebKitWebView> view = cache->webView(tab);
        gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view.get()));
        return view.get();
    }

    std::unique_ptr<Downloads> downloads;
    std::unique_ptr<DownloadManager> downloadManager;
    std::unique_ptr<SitePermissionRequests> requests;
    FakeLocationProvider* location = nullptr;
    std::unique_ptr<WebViewCache> cache;
    GtkWidget* window = nullptr;
};

// The popup window whose page has `title`, once it has one.
inline GtkWindow* popupTitled(const char* title) {
    for (GtkWindow* window : shownToplevels(GTK_TYPE_WINDOW)) {
        const char* shown = gtk_window_get_title(window);
        if (shown && std::string_view(shown) == title) return window;
    }
    return nullptr;
}

}  // namespace korvalin::guitest
