#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/URL.h"

namespace korvalin {

// The links given on the command line, read as the user meant them. The
// toolkit would take any argument without a scheme for a path in the working
// folder, so an empty one opened the folder itself and typed text a file
// that is not there.
struct CommandLineLinks {
    // "-" stands for standard input, as it does for other desktop programs;
    // the browser reads no page from there, so it opens nothing (never a file
    // named "-").
    static bool isStandardInput(std::string_view argument) { return argument == "-"; }

    // What one argument opens: an existing file (relative to `workingFolder`)
    // its file address, an address itself, any other text what the Command Bar
    // makes of it; nothing for an empty or blank argument or "-".
    static std::optional<URL> link(std::string_view argument, const std::filesystem::path& workingFolder);

    // The program's arguments with every link replaced by what it opens, and
    // those that open nothing ("-" included) left out; options (and "--") stay as they are.
    static std::vector<std::string> arguments(const std::vector<std::string>& given,
                                              const std::filesystem::path& workingFolder);
};

}  // namespace korvalin
