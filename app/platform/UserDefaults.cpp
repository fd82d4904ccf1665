#include "platform/UserDefaults.h"

#include <glib.h>

#include <system_error>

#include "base/DamagedFile.h"

namespace korvalin {

namespace {

// Every preference sits in this one group of the file.
constexpr const char* group = "Preferences";

// A typed read: none when the key is missing or its text does not parse as T.
template <class T, class Value>
std::optional<T> read(GKeyFile* keys, const std::string& key,
                      Value (*get)(GKeyFile*, const gchar*, const gchar*, GError**)) {
    GError* error = nullptr;
    Value value = get(keys, group, key.c_str(), &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    return static_cast<T>(value);
}

}  // namespace

UserDefaults::UserDefaults(std::filesystem::path file, Logger logger, Clock now)
    : file_(std::move(file)), keys_(g_key_file_new(), g_key_file_unref) {
    GError* error = nullptr;
    if (g_key_file_load_from_file(keys_.get(), file_.c_str(), G_KEY_FILE_KEEP_COMMENTS, &error)) return;
    // A missing file is a first start. Any other failure leaves the defaults
    // empty and the next write would replace the file: the user's settings are
    // kept aside first, and the log says why they are gone.
    const bool missing = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
    const std::string reason = error->message;
    g_error_free(error);
    keys_.reset(g_key_file_new());
    if (missing) return;
    try {
        std::filesystem::path keptAt = DamagedFile::setAside(file_, now());
        logger.error("Preferences", "The preferences could not be read (" + reason + "); they were moved to " +
                                        keptAt.filename().string() + " and the defaults are used");
    } catch (const std::exception& moving) {
        logger.error("Preferences", "The preferences could not be read (" + reason +
                                        ") and the defaults are used; moving them aside failed: " + moving.what());
    }
}

UserDefaults::~UserDefaults() = default;

std::optional<double> UserDefaults::doubleValue(const std::string& key) const {
    return read<double>(keys_.get(), key, g_key_file_get_double);
}

std::optional<bool> UserDefaults::boolValue(const std::string& key) const {
    return read<bool>(keys_.get(), key, g_key_file_get_boolean);
}

std::optional<std::string> UserDefaults::stringValue(const std::string& key) const {
    gchar* value = g_key_file_get_string(keys_.get(), group, key.c_str(), nullptr);
    if (!value) return std::nullopt;
    std::string text(value);
    g_free(value);
    return text;
}

std::optional<URL> UserDefaults::urlValue(const std::string& key) const {
    std::optional<std::string> text = stringValue(key);
    std::optional<URL> url = text ? URL::parse(*text) : std::nullopt;
    // Only an absolute address names a place; other text is not a URL value.
    if (!url || !url->scheme()) return std::nullopt;
    return url;
}

bool UserDefaults::setDouble(const std::string& key, double value) {
    g_key_file_set_double(keys_.get(), group, key.c_str(), value);
    return save();
}

bool UserDefaults::setBool(const std::string& key, bool value) {
    g_key_file_set_boolean(keys_.get(), group, key.c_str(), value);
    return save();
}

bool UserDefaults::setString(const std::string& key, const std::string& value) {
    g_key_file_set_string(keys_.get(), group, key.c_str(), value.c_str());
    return save();
}

bool UserDefaults::setURL(const std::string& key, const URL& url) {
    return setString(key, url.absoluteString());
}

bool UserDefaults::remove(const std::string& key) {
    g_key_file_remove_key(keys_.get(), group, key.c_str(), nullptr);
    return save();
}

bool UserDefaults::save() {
    std::error_code ignored;
    std::filesystem::create_directories(file_.parent_path(), ignored);
    // g_key_file_save_to_file replaces the file atomically.
    return g_key_file_save_to_file(keys_.get(), file_.c_str(), nullptr) != FALSE;
}

}  // namespace korvalin
