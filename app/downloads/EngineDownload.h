#pragma once

#include <cstdint>
#include <optional>

#include "base/URL.h"

namespace korvalin {

// What the download manager reads of and asks of one engine download.
class EngineDownload {
public:
    virtual ~EngineDownload() = default;
    virtual std::optional<URL> sourceURL() const = 0;
    virtual std::optional<URL> referrerURL() const = 0;
    virtual std::int64_t receivedBytes() const = 0;
    // Zero or below while the size is unknown.
    virtual std::int64_t totalBytes() const = 0;
    // The engine stops and then reports a failure.
    virtual void cancel() = 0;
};

}  // namespace korvalin
