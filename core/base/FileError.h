#pragma once

#include <filesystem>
#include <string>

#include "base/Error.h"

namespace korvalin {

// A failure to use one stored file: what() is the reason, `file` the file, so
// the user is told which file it was and does not remove the wrong one.
class FileError : public Error {
public:
    FileError(std::filesystem::path file, const std::string& reason) : Error(reason), file_(std::move(file)) {}

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
};

}  // namespace korvalin
