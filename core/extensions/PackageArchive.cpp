#include "extensions/PackageArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "base/Error.h"

namespace korvalin {

namespace {

class Refused : public Error {
public:
    explicit Refused(const std::string& reason) : Error("The extension's zip file can't be unpacked: " + reason) {}
};

using ArchivePointer = std::unique_ptr<archive, decltype(&archive_read_free)>;
using Opener = std::function<int(archive*)>;
// `size` bytes of the archive from `offset`, fewer when it ends sooner.
using ByteReader = std::function<std::string(std::uint64_t offset, std::size_t size)>;

std::uint64_t littleEndian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// How many entries the end of central directory record (or its 64-bit form)
// says the directory holds. The archive library walks the directory by its
// signatures and never compares the two, while other zip readers trust the
// count: an archive where they differ reads as different files to each.
std::uint64_t countedEntries(const ByteReader& read, std::uint64_t archiveSize) {
    constexpr std::size_t recordSize = 22, longestComment = 0xFFFF, locatorSize = 20, record64Size = 56;
    std::uint64_t tailStart = archiveSize > recordSize + longestComment ? archiveSize - recordSize - longestComment : 0;
    std::string tail = read(tailStart, static_cast<std::size_t>(archiveSize - tailStart));
    // The record is the last signature whose comment reaches exactly to the end;
    // without one, the last whose comment fits: bytes after the record (padding,
    // a signature) are passed over, as unzip and the archive library do.
    std::optional<std::size_t> found;
    for (std::size_t at = tail.size() >= recordSize ? tail.size() - recordSize + 1 : 0; at-- > 0;) {
        if (tail.compare(at, 4, "PK\x05\x06") != 0) continue;
        std::uint64_t end = at + recordSize + littleEndian(tail, at + 20, 2);
        if (end == tail.size()) {
            found = at;
            break;
        }
        if (end < tail.size() && !found) found = at;
    }
    if (!found) throw Refused("it is damaged");
    const std::size_t at = *found;
    std::uint64_t onThisDisk = littleEndian(tail, at + 8, 2), total = littleEndian(tail, at + 10, 2);
    if (onThisDisk != total) throw Refused("it is damaged");
    if (total != 0xFFFF) return total;
    // Too many for the short record: the 64-bit record says how many.
    if (at < locatorSize || tail.compare(at - locatorSize, 4, "PK\x06\x07") != 0) throw Refused("it is damaged");
    std::string record = read(littleEndian(tail, at - locatorSize + 8, 8), record64Size);
    if (record.size() != record64Size || record.compare(0, 4, "PK\x06\x06") != 0) throw Refused("it is damaged");
    onThisDisk = littleEndian(record, 24, 8), total = littleEndian(record, 32, 8);
    if (onThisDisk != total) throw Refused("it is damaged");
    return total;
}

// The archive library converts names between UTF-8 and the locale's character
// set; under a C or POSIX locale every non-ASCII name would fail to convert.
// This thread reads in a UTF-8 locale while an archive is open.
class UTF8Names {
public:
    UTF8Names() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {
        if (locale_) previous_ = uselocale(locale_);
    }
    ~UTF8Names() {
        if (!locale_) return;
        uselocale(previous_);
        freelocale(locale_);
    }
    UTF8Names(const UTF8Names&) = delete;
    UTF8Names& operator=(const UTF8Names&) = delete;

private:
    locale_t locale_;
    locale_t previous_ = LC_GLOBAL_LOCALE;
};

ArchivePointer openArchive(const Opener& open) {
    ArchivePointer reader(archive_read_new(), archive_read_free);
    if (!reader) throw Refused("out of memory");
    // Only the reader that starts from the central directory: the streaming
    // one would take whatever local headers it finds when the directory is
    // cut off or lies, and see other files than every other zip reader.
    archive_read_support_format_zip_seekable(reader.get());
    if (open(reader.get()) != ARCHIVE_OK) throw Refused("it is not a zip file");
    return reader;
}

// The next header, or nothing at the end. Warnings that only say something
// could not be converted pass; an entry whose local header disagrees with the
// central directory is damage.
archive_entry* nextHeader(archive* reader) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) return nullptr;
    if (status == ARCHIVE_WARN) {
        const char* message = archive_error_string(reader);
        if (message && std::string_view(message).starts_with("Inconsistent")) throw Refused("it is damaged");
        return entry;
    }
    if (status != ARCHIVE_OK) throw Refused("it is damaged");
    return entry;
}

std::string entryName(archive_entry* entry) {
    const char* name = archive_entry_pathname_utf8(entry);
    if (!name) name = archive_entry_pathname(entry);
    return name ? std::string(name) : std::string();
}

struct CheckedEntry {
    std::string name;  // without a folder's trailing "/"
    bool isFolder;
};

// Reads one header and decides whether it may be written.
CheckedEntry check(archive_entry* entry) {
    auto name = entryName(entry);
    if (!PackageArchive::isSafeEntryName(name)) throw Refused("it holds an unsafe name");
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry)) throw Refused("it holds a link");
    auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR) throw Refused("it holds an entry that is neither a file nor a folder");
    bool isFolder = type == AE_IFDIR;
    if (name.ends_with('/')) {
        if (!isFolder) throw Refused("it holds an unsafe name");
        name.pop_back();
    }
    return {name, isFolder};
}

// First pass: every header is checked before anything is written. Folders
// made for an entry's parents count against the limit like folder entries.
void checkAll(const Opener& open, std::uint64_t counted, const PackageArchive::Limits& limits) {
    auto reader = openArchive(open);
    std::set<std::string> seen, made;
    std::uint64_t declared = 0, headers = 0;
    while (auto* entry = nextHeader(reader.get())) {
        if (++headers > counted) throw Refused("it is damaged");
        auto checked = check(entry);
        if (!seen.insert(checked.name).second) throw Refused("it holds the same name twice");
        std::size_t depth = 1;
        for (auto slash = checked.name.find('/'); slash != std::string::npos;
             slash = checked.name.find('/', slash + 1)) {
            if (++depth > limits.depth) throw Refused("it holds too deep a name");
            made.insert(checked.name.substr(0, slash));
            if (made.size() > limits.entries) throw Refused("it holds too many entries");
        }
        made.insert(checked.name);
        if (made.size() > limits.entries) throw Refused("it holds too many entries");
        if (archive_entry_size_is_set(entry)) declared += static_cast<std::uint64_t>(archive_entry_size(entry));
        if (declared > limits.bytes) throw Refused("it is too large");
    }
    if (headers != counted) throw Refused("it is damaged");
}

void writeFile(archive* reader, const std::filesystem::path& path, std::uint64_t& written, std::uint64_t limit) {
    // O_EXCL and O_NOFOLLOW: never write through anything already there.
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor < 0) throw Refused("a file could not be written");
    std::unique_ptr<int, void (*)(int*)> closer(&descriptor, [](int* fd) { ::close(*fd); });
    char buffer[64 * 1024];
    while (true) {
        auto count = archive_read_data(reader, buffer, sizeof buffer);
        if (count < 0) throw Refused("it is damaged");
        if (count == 0) break;
        written += static_cast<std::uint64_t>(count);
        // Declared sizes may lie; count what really comes out.
        if (written > limit) throw Refused("it is too large");
        for (la_ssize_t offset = 0; offset < count;) {
            auto done = ::write(descriptor, buffer + offset, static_cast<std::size_t>(count - offset));
            if (done < 0) throw Refused("a file could not be written");
            offset += done;
        }
    }
}

void writeAll(const Opener& open, const std::filesystem::path& destination, std::uint64_t limit) {
    auto reader = openArchive(open);
    std::uint64_t written = 0;
    while (auto* entry = nextHeader(reader.get())) {
        auto checked = check(entry);
        auto path = destination / checked.name;
        std::error_code error;
        if (checked.isFolder) {
            std::filesystem::create_directories(path, error);
            if (error) throw Refused("a folder could not be made");
            continue;
        }
        std::filesystem::create_directories(path.parent_path(), error);
        if (error) throw Refused("a folder could not be made");
        writeFile(reader.get(), path, written, limit);
    }
}

void extractWith(const Opener& open, std::uint64_t counted, const std::filesystem::path& destination,
                 const PackageArchive::Limits& limits) {
    UTF8Names names;
    checkAll(open, counted, limits);
    std::error_code error;
    if (!std::filesystem::create_directory(destination, error) || error)
        throw Refused("its folder could not be made");
    try {
        writeAll(open, destination, limits.bytes);
    } catch (...) {
        std::filesystem::remove_all(destination, error);
        throw;
    }
}

}  // namespace

bool PackageArchive::isSafeEntryName(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    if (name.ends_with('/')) name.remove_suffix(1);
    // What the file system can hold (PATH_MAX, NAME_MAX).
    constexpr std::size_t longestName = 4095, longestPart = 255;
    if (name.size() > longestName) return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        auto end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        auto part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.size() > longestPart) return false;
        start = end + 1;
    }
    return true;
}

void PackageArchive::extract(const std::filesystem::path& zip, const std::filesystem::path& destination,
                             const Limits& limits) {
    auto file = zip.string();
    std::ifstream stream(zip, std::ios::binary | std::ios::ate);
    if (!stream) throw Refused("it is not a zip file");
    auto size = static_cast<std::uint64_t>(stream.tellg());
    ByteReader read = [&](std::uint64_t offset, std::size_t count) {
        std::string bytes;
        if (offset >= size) return bytes;
        bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(count, size - offset)));
        stream.seekg(static_cast<std::streamoff>(offset));
        stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(stream.gcount(), 0)));
        stream.clear();
        return bytes;
    };
    auto counted = countedEntries(read, size);
    extractWith([&](archive* reader) { return archive_read_open_filename(reader, file.c_str(), 64 * 1024); },
                counted, destination, limits);
}

void PackageArchive::extract(std::span<const std::uint8_t> zip, const std::filesystem::path& destination,
                             const Limits& limits) {
    ByteReader read = [&](std::uint64_t offset, std::size_t count) {
        if (offset >= zip.size()) return std::string();
        auto from = zip.subspan(static_cast<std::size_t>(offset));
        from = from.first(std::min(count, from.size()));
        return std::string(reinterpret_cast<const char*>(from.data()), from.size());
    };
    auto counted = countedEntries(read, zip.size());
    extractWith([&](archive* reader) { return archive_read_open_memory(reader, zip.data(), zip.size()); },
                counted, destination, limits);
}

}  // namespace korvalin
