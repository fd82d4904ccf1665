#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace Gtk {
class Window;
}

namespace korvalin {

// Asks the user for an extension's folder or zip file; `done` gets none when
// the user cancels. Tests give the answer themselves.
class ExtensionSourcePicker {
public:
    using Done = std::function<void(const std::optional<std::filesystem::path>&)>;
    virtual ~ExtensionSourcePicker() = default;
    virtual void pick(Gtk::Window& parent, Done done) = 0;

    // The desktop's open panel.
    static std::unique_ptr<ExtensionSourcePicker> fileChooser();
};

}  // namespace korvalin
