#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Lifetime.h"
#include "base/Log.h"
#include "model/Extension.h"
#include "extensions/engine/MessagePort.h"

namespace korvalin {

// The open native-messaging connections of one extension manager, by port,
// and how a new one is served: the built-in web-socket relay for its host
// names, else the host program whose manifest allows the extension. Only
// extensions from the store that hold the "nativeMessaging" permission get
// either. Main thread only.
class NativePorts {
public:
    // The installed extension a context (by its unique ID) belongs to.
    using FindExtension = std::function<std::optional<Extension>(const std::string& context)>;

    explicit NativePorts(FindExtension findExtension, std::vector<std::filesystem::path> hostFolders,
                         Logger logger = Logger());
    ~NativePorts();
    NativePorts(const NativePorts&) = delete;
    NativePorts& operator=(const NativePorts&) = delete;

    // Serves `port` for the extension of `context`; `done` gets nothing when a
    // server now serves it, else the error the extension sees.
    void connect(const std::string& context, std::shared_ptr<engine::MessagePort> port,
                 const std::function<void(const std::optional<std::string>&)>& done);
    // The engine's connector: this object's connect while it exists.
    engine::NativeConnector connector();

    std::size_t count() const { return servers_.size(); }
    // Where host manifests are looked for, in order.
    void setHostFolders(std::vector<std::filesystem::path> folders) { hostFolders_ = std::move(folders); }

private:
    std::function<void()> ending(const engine::MessagePort* port);

    FindExtension findExtension_;
    std::vector<std::filesystem::path> hostFolders_;
    Logger logger_;
    // Each server (a NativeHost or a WebSocketRelay) from its start until it ends.
    struct Server {
        std::shared_ptr<void> held;
        std::function<void()> end;
    };
    template <typename Kind>
    void keep(const engine::MessagePort* port, std::shared_ptr<Kind> server);

    std::map<const engine::MessagePort*, Server> servers_;
    Lifetime lifetime_;
};

}  // namespace korvalin
