/*
 * Decides who serves an extension's native messaging port and keeps that server alive until it
 * ends. connect checks the extension's store ID and permission, then picks the web-socket relay
 * for a built-in name or starts a host program, and stores the result in servers_ under the port's
 * address. The server later calls the closure made by ending, which erases that entry. Closures
 * handed out check lifetime_ before they touch this object.
 */
#include "extensions/native/NativePorts.h"

#include "extensions/NativeMessaging.h"
#include "extensions/native/NativeHost.h"
#include "extensions/native/WebSocketRelay.h"

namespace korvalin {

NativePorts::NativePorts(FindExtension findExtension, std::vector<std::filesystem::path> hostFolders, Logger logger)
    : findExtension_(std::move(findExtension)), hostFolders_(std::move(hostFolders)), logger_(std::move(logger)) {}

NativePorts::~NativePorts() {
    // Ending servers call back at once: they must find their manager gone.
    lifetime_.end();
    // Servers that outlive their manager would keep programs and sockets open.
    auto servers = std::move(servers_);
    // The map was moved to a local first, so the loop walks entries nothing else can reach or
    // erase.
    for (auto& entry : servers) entry.second.end();
}

template <typename Kind>
void NativePorts::keep(const engine::MessagePort* port, std::shared_ptr<Kind> server) {
    // The map entry holds the server strongly as shared_ptr<void>, which still destroys it as its
    // real type. The closure needs the real type to call end(), and holds it weakly so that it
    // adds no second owner.
    std::weak_ptr<Kind> weak = server;
    servers_[port] = Server{server, [weak] {
                                if (auto held = weak.lock()) held->end();
                            }};
}

engine::NativeConnector NativePorts::connector() {
    return [alive = lifetime_.observer(), this](const std::string& context, std::shared_ptr<engine::MessagePort> port,
                                                 std::function<void(const std::optional<std::string>&)> done) {
        if (!alive.isAlive()) {
            done(NativeMessaging::missingHostError);
            return;
        }
        connect(context, std::move(port), done);
    };
}

std::function<void()> NativePorts::ending(const engine::MessagePort* port) {
    // The raw pointer serves only as a key. It stays unique while the entry exists, because the
    // server holds the port itself.
    return [alive = lifetime_.observer(), this, port] {
        if (alive.isAlive()) servers_.erase(port);
    };
}

void NativePorts::connect(const std::string& context, std::shared_ptr<engine::MessagePort> port,
                          const std::function<void(const std::optional<std::string>&)>& done) {
    auto extension = findExtension_(context);
    auto permission = Extension::Permission::named("nativeMessaging");
    // Without the permission granted, a connection is refused like one to a host that does not exist.
    if (!extension || !extension->chromeWebStoreID || !extension->allowed.count(permission) ||
        extension->refused.count(permission)) {
        done(NativeMessaging::missingHostError);
        return;
    }
    const auto& name = port->applicationIdentifier();
    // Built-in names are tested first, so a host manifest with the same name is not consulted.
    if (name && WebSocketRelay::names().count(*name)) {
        keep(port.get(), WebSocketRelay::make(port, ending(port.get()), logger_));
        done(std::nullopt);
        return;
    }
    auto origin = NativeMessaging::origin(*extension->chromeWebStoreID);
    // A port that names no application ends in the same error as an unknown host.
    auto program = name ? NativeMessaging::host(*name, origin, hostFolders_) : std::nullopt;
    if (!program) {
        done(NativeMessaging::missingHostError);
        return;
    }
    try {
        // start throws before keep is called, so a failed launch leaves no entry behind, and the
        // extension gets the launch error's own text.
        keep(port.get(), NativeHost::start(*program, origin, port, ending(port.get()), logger_));
    } catch (const std::exception& error) {
        logger_.error("WebExtensions", "Starting native host " + *name + " failed: " + error.what());
        done(std::string(error.what()));
        return;
    }
    done(std::nullopt);
}

}  // namespace korvalin
