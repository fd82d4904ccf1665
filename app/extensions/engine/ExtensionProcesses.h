#pragma once

#include <webkit/webkit.h>

#include <string>
#include <vector>

#include "common/GObjectRef.h"
#include "common/SignalConnection.h"
#include "common/WebViewConfiguration.h"

namespace korvalin {

// The web context extension backgrounds of one Profile run in: apart from web
// pages, in one web process shared by all of them (each view is related to a
// background already running), which the engine ends when it passes the
// memory limit. Each background keeps its own origin, storage and content
// manager; only the process is shared. It serves the extension files of the
// shared handler. Web pages keep the default context and its defaults.
// The engine measures between tasks only; a watch loaded into the process
// tells when a background stuck in one long task passes the limit, and the
// process is ended here as the engine would have ended it.
// A hidden blank page keeps the process while no background runs in it, so a
// worker woken after idling joins it instead of paying for a new process.
class ExtensionProcesses {
public:
    static constexpr unsigned defaultMemoryLimit = 1024;  // megabytes per process

    explicit ExtensionProcesses(unsigned memoryLimit = defaultMemoryLimit) : memoryLimit_(memoryLimit) {}
    ~ExtensionProcesses();
    ExtensionProcesses(const ExtensionProcesses&) = delete;
    ExtensionProcesses& operator=(const ExtensionProcesses&) = delete;

    // Made on first use; the limit cannot change afterwards.
    WebKitWebContext* context();
    void setMemoryLimit(unsigned megabytes) { memoryLimit_ = megabytes; }
    unsigned memoryLimit() const { return memoryLimit_; }

    // A new background's view, in the shared process (started for it when none runs).
    GObjectRef<WebKitWebView> makeView(const WebViewConfiguration& configuration);
    // A background's view runs in the shared process until it goes or its process ends.
    void add(WebKitWebView* view);
    void remove(WebKitWebView* view);
    // Ends the shared process with every background in it; their owners hear `why`.
    void end(const std::string& why);

    // Why a background's process ended, as its owner tells it.
    static std::string whyEnded(WebKitWebView* view, WebKitWebProcessTerminationReason reason);
    // Whether it ended for passing the limit, as the engine ends it or here.
    static bool endedForMemory(WebKitWebView* view, WebKitWebProcessTerminationReason reason);

private:
    struct Watch {
        int pipe;
        guint source;
    };
    static gboolean onMessage(WebKitWebContext*, WebKitUserMessage* message, gpointer self);
    static gboolean onWatchSaid(int pipe, GIOCondition, gpointer self);
    void endForMemory();
    // The process ended: the next background starts a new one.
    static void onEnded(WebKitWebView* anchor, WebKitWebProcessTerminationReason, gpointer self);

    unsigned memoryLimit_;
    GObjectRef<WebKitWebContext> context_;
    GObjectRef<WebKitWebView> anchor_;  // the blank page that holds the process; none while none runs
    SignalConnection anchorEnded_;
    std::vector<WebKitWebView*> views_;  // not owned
    std::vector<Watch> watches_;         // one per live process
    SignalConnection messages_;          // ends before the context may
};

}  // namespace korvalin
