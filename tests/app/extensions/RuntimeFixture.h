#pragma once

// Set-up for the manager's window, tab and action tests: a main store with
// loaded extensions in a fake engine, fake web views, and time moved by hand.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/extensions/FakeEngine.h"
#include "app/extensions/FakeWebView.h"
#include "app/extensions/ManualTimers.h"
#include "extensions/ExtensionTab.h"
#include "extensions/WebExtensions.h"
#include "support/StoreFixture.h"

namespace korvalin::apptest {

class RuntimeTest : public storetest::StoreTest {
protected:
    RuntimeTest() {
        open();
        home = browser->activeSpace().profileID;
        work = *browser->createProfile("Work");
    }
    ~RuntimeTest() override {
        manager.reset();
        for (WebKitWebView* view : views) g_object_unref(view);
    }

    // Installs an extension with a package folder; loaded by `start()`.
    UUID install(const std::string& name, const UUID& profile) {
        UUID id = *browser->installExtension(name, profile, {}, std::nullopt);
        auto files = WebExtensions::filesPath(folder / "Data" / "Extensions", id, false);
        std::filesystem::create_directories(files);
        std::ofstream(files / "manifest.json") << "{}";
        return id;
    }

    // Makes the manager, lets its loads run and gives it the manual clock.
    // Unless `holding`, a page has loaded since, so backgrounds held at start go.
    WebExtensions& start(bool holding = false) {
        AppPaths paths{folder / "Data", folder / "Cache", folder / "Config", folder / "Downloads"};
        auto made = std::make_unique<FakeEngine>();
        engine = made.get();
        manager = std::make_unique<WebExtensions>(*browser, nullptr, paths, std::move(made), logger());
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        auto manual = std::make_unique<ManualTimers>();
        timers = manual.get();
        manager->setTimers(std::move(manual), [this](WebKitWebView*, auto answer) {
            ++measurements;
            std::optional<std::string> next;
            if (!answers.empty()) {
                next = answers.front();
                answers.erase(answers.begin());
            }
            answer(next);
        });
        manager->popupChanged().connect([this] { ++popupChanges; });
        if (!holding) manager->letBackgroundsGo();
        return *manager;
    }

    WebKitWebView* makeView() { return views.emplace_back(makeFakeWebView()); }

    std::shared_ptr<FakeContext> context(const UUID& of) const {
        return std::dynamic_pointer_cast<FakeContext>(manager->context(of));
    }
    FakeController& controller(const UUID& profile) {
        return dynamic_cast<FakeController&>(manager->controller(*browser->profile(profile)));
    }
    // Gives the extension an action; with a popup view when `withPopup`.
    std::shared_ptr<FakeAction> giveAction(const UUID& of, bool withPopup) {
        auto action = std::make_shared<FakeAction>();
        action->hasPopup = withPopup;
        if (withPopup) action->view = makeView();
        context(of)->fakeAction = action;
        return action;
    }
    // Makes the engine present the popup during the click, as the real one does.
    void presentOnClick(const UUID& of, const UUID& profile) {
        context(of)->onPerformAction = [this, of, profile] {
            auto found = context(of);
            // Each click makes a new popup view, as the engine does.
            if (!found->fakeAction->view) found->fakeAction->view = makeView();
            controller(profile).delegate->presentActionPopup(controller(profile), found->fakeAction, *found, {});
        };
    }
    std::optional<UUID> popupExtension() const {
        return manager->popup() ? std::optional(manager->popup()->extensionID) : std::nullopt;
    }

    UUID home;
    UUID work;
    FakeEngine* engine = nullptr;
    ManualTimers* timers = nullptr;
    std::vector<std::optional<std::string>> answers;
    int measurements = 0;
    int popupChanges = 0;
    std::vector<WebKitWebView*> views;
    std::unique_ptr<WebExtensions> manager;
};

}  // namespace korvalin::apptest
