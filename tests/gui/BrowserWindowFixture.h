#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/FileURL.h"
#include "downloads/DownloadManager.h"
#include "gui/MainLoop.h"
#include "support/StoreFixture.h"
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
    ~BrowserWindowTest() override {
        // A popover still open as its window goes keeps the keyboard from the
        // next window of the test process: close them first.
        if (controller) {
            std::vector<GtkWidget*> open;
            collectOpenPopovers(GTK_WIDGET(controller->window().gobj()), open);
            for (GtkWidget* popover : open) gtk_popover_popdown(GTK_POPOVER(popover));
            runUntil([&] {
                return std::none_of(open.begin(), open.end(), [](GtkWidget* p) { return gtk_widget_get_mapped(p); });
            });
        }
        controller.reset();
    }

    std::unique_ptr<Downloads> downloads;
    std::unique_ptr<DownloadManager> downloadManager;

    std::unique_ptr<BrowserWindowController> controller;

private:
    static void collectOpenPopovers(GtkWidget* widget, std::vector<GtkWidget*>& into) {
        if (GTK_IS_POPOVER(widget) && gtk_widget_get_mapped(widget)) into.push_back(widget);
        for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
            collectOpenPopovers(child, into);
    }
};

}  // namespace korvalin::guitest
