/*
 * Turns the program's arguments into what it should open. `arguments` walks the list once, keeps
 * the program name and the options, and puts the rest through `link`, which tries an existing file
 * first, then a web address, then a URL with another scheme, and last what the Command Bar makes
 * of the text.
 */
#include "shell/CommandLineLinks.h"

#include "base/FileURL.h"
#include "model/CommandBarTarget.h"

namespace korvalin {

std::optional<URL> CommandLineLinks::link(std::string_view argument, const std::filesystem::path& workingFolder) {
    if (isStandardInput(argument)) return std::nullopt;
    auto target = CommandBarTarget::fromInput(argument);
    // Leaving here first matters: an empty argument joined to the working folder below would name
    // the folder itself, which exists.
    if (!target) return std::nullopt;
    std::error_code error;
    // An absolute argument replaces the working folder in this join, so "/tmp/a.html" is looked up
    // as it stands.
    std::filesystem::path path = workingFolder / std::filesystem::path(std::string(argument));
    if (std::filesystem::exists(path, error)) return fileURL(path);
    // What the Command Bar takes for a web address ("example.com:8080") is one
    // here too, before a scheme of another kind ("about:blank") is.
    if (std::holds_alternative<CommandBarTarget::Address>(target->value)) return target->destination();
    if (auto url = URL::parse(argument); url && url->scheme()) return url;
    return target->destination();
}

std::vector<std::string> CommandLineLinks::arguments(const std::vector<std::string>& given,
                                                     const std::filesystem::path& workingFolder) {
    std::vector<std::string> result;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < given.size(); ++i) {
        const std::string& argument = given[i];
        if (i > 0 && isStandardInput(argument)) continue;
        // After "--" a leading dash no longer marks an option: in `korvalin -- -x`, "-x" goes
        // through `link`.
        if (i == 0 || (!optionsEnded && argument.starts_with('-'))) {
            optionsEnded = argument == "--";
            result.push_back(argument);
        } else if (auto url = link(argument, workingFolder)) {
            result.push_back(url->absoluteString());
        }
    }
    return result;
}

}  // namespace korvalin
