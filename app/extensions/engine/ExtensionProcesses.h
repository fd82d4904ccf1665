#pragma once

#include <webkit/webkit.h>

namespace korvalin {

// The web context extension backgrounds of one Profile run in: processes of
// their own, apart from web pages, that the engine ends when one passes the
// memory limit. It serves the extension files of the shared handler. Web
// pages keep the default context and its defaults.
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

private:
    unsigned memoryLimit_;
    WebKitWebContext* context_ = nullptr;
};

}  // namespace korvalin
