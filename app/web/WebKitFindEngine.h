#pragma once

#include <webkit/webkit.h>

#include <deque>

#include "common/GObjectRef.h"
#include "common/SignalConnection.h"
#include "web/FindEngine.h"

namespace korvalin {

// Find in page over one web view, held weakly: counting runs a script in the
// page; selecting uses the engine's find controller, which wraps around.
class WebKitFindEngine : public FindEngine {
public:
    explicit WebKitFindEngine(WebKitWebView* view);
    ~WebKitFindEngine() override;
    WebKitFindEngine(const WebKitFindEngine&) = delete;
    WebKitFindEngine& operator=(const WebKitFindEngine&) = delete;

    bool hasPage() const override;
    void countMatches(const std::string& query, std::function<void(std::optional<long>)> done) override;
    void find(const std::string& query, bool backwards, std::function<void(bool)> done) override;
    void clear() override;
    void selectedText(std::function<void(std::optional<std::string>)> done) override;
    void focusPage() override;

    // The script that counts the matches; the page sees the argument `query`.
    static const char* countingScript();

private:
    // The view, held for the caller, or null once it is gone.
    GObjectRef<WebKitWebView> view() const;
    void answerFind(bool found);
    static void foundText(WebKitFindController*, guint, gpointer self);
    static void failedToFindText(WebKitFindController*, gpointer self);

    mutable GWeakRef view_;
    GObjectRef<WebKitFindController> controller_;
    SignalConnection found_;
    SignalConnection failed_;
    // The text the controller last searched; the next find of it advances.
    std::optional<std::string> searched_;
    // One answer per find the controller has been asked for, oldest first: each
    // find it carries out emits its own signal, even when asked in quick succession.
    std::deque<std::function<void(bool)>> pendingFinds_;
};

}  // namespace korvalin
