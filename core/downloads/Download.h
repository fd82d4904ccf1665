#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/URL.h"
#include "base/UUID.h"

namespace korvalin {

// One file being downloaded, or done with. Only a running download changes;
// finished, failed and cancelled are final.
struct Download {
    enum class State { downloading, finished, failed, cancelled };

    UUID id{};
    std::optional<URL> sourceURL{};
    URL fileURL;
    State state = State::downloading;
    std::int64_t receivedBytes = 0;
    std::optional<std::int64_t> expectedBytes{};

    // The last component of the file's path, decoded.
    std::string fileName() const;
    // Absent while the size is unknown (or below one byte); never above 1.
    std::optional<double> fractionCompleted() const;

    friend bool operator==(const Download&, const Download&) = default;
};

}  // namespace korvalin
