#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/Clock.h"
#include "base/Log.h"
#include "base/URL.h"

typedef struct _GKeyFile GKeyFile;

namespace korvalin {

// The user's stored preferences: one key file of typed values. Every change is
// written to the file at once, so nothing is lost when the program ends.
class UserDefaults {
public:
    // The preferences in `file`; a missing file reads as empty. A file that is
    // there but cannot be read is kept beside it ("<file>.damaged-<stamp>") and
    // logged, and the preferences start empty.
    explicit UserDefaults(std::filesystem::path file, Logger logger = Logger(), Clock now = systemClock());
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // Each read answers none when the key is missing or its value has another type.
    std::optional<double> doubleValue(const std::string& key) const;
    std::optional<bool> boolValue(const std::string& key) const;
    std::optional<std::string> stringValue(const std::string& key) const;
    std::optional<URL> urlValue(const std::string& key) const;

    // A write keeps the value in memory even when the file cannot be written;
    // it answers whether the file was saved.
    bool setDouble(const std::string& key, double value);
    bool setBool(const std::string& key, bool value);
    bool setString(const std::string& key, const std::string& value);
    bool setURL(const std::string& key, const URL& url);
    bool remove(const std::string& key);

    const std::filesystem::path& file() const { return file_; }

private:
    bool save();

    std::filesystem::path file_;
    std::unique_ptr<GKeyFile, void (*)(GKeyFile*)> keys_;
};

}  // namespace korvalin
