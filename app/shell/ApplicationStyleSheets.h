#pragma once

#include <string>
#include <vector>

namespace korvalin {

// One style sheet that the application loads, named for messages.
struct NamedStyleSheet {
    std::string name;
    std::string css;
};

// Every style sheet of the application, so that they can be checked together:
// a rule that names a colour nobody defines is dropped without a word.
std::vector<NamedStyleSheet> applicationStyleSheets();

}  // namespace korvalin
