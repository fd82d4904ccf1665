#pragma once

#include <string>

#include "common/AppResources.h"

extern "C" GResource* korvalin_extensions_get_resource(void);

namespace korvalin {

// The scripts extensions and their pages run with, compiled into the program
// beside its own resources.
struct ExtensionResources {
    // A file's text; empty when there is none.
    static std::string text(const std::string& name) {
        return AppResources::text(folder + name, korvalin_extensions_get_resource());
    }
    // A file that is one expression (a function, a call), without its line end.
    static std::string expression(const std::string& name) {
        return AppResources::expression(folder + name, korvalin_extensions_get_resource());
    }

private:
    static constexpr const char* folder = "/io/korvalin/Browser/extensions/";
};

}  // namespace korvalin
