/*
 * Runs a libsoup server on a port the system picks and answers each request by looking its path up
 * in the resource table. Requests are handled only while the main context turns, so whoever waits
 * for a page must keep the loop running.
 */
#include "gui/LocalServer.h"

#include <stdexcept>

namespace korvalin::guitest {

LocalServer::LocalServer(std::map<std::string, Resource> resources)
    : server_(soup_server_new(nullptr, nullptr)), resources_(std::move(resources)) {
    // A null path makes this the handler for every path. It holds a plain pointer to this object,
    // so the server must not outlive it.
    soup_server_add_handler(server_, nullptr, &LocalServer::handle, this, nullptr);
    GError* error = nullptr;
    if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
        std::string text = error->message;
        g_error_free(error);
        // The destructor does not run when the constructor throws, so the server is released here.
        g_object_unref(server_);
        throw std::runtime_error("The test server cannot listen: " + text);
    }
    // Listening on IPv4 alone leaves one address in the list, so its port is the chosen one.
    GSList* uris = soup_server_get_uris(server_);
    port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

LocalServer::~LocalServer() {
    soup_server_disconnect(server_);
    g_object_unref(server_);
}

std::string LocalServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int LocalServer::requestCount(const std::string& path) const {
    auto found = requests_.find(path);
    return found == requests_.end() ? 0 : found->second;
}

void LocalServer::handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self) {
    auto* server = static_cast<LocalServer*>(self);
    // Counted before the lookup, so requests answered with 404 count too.
    server->requests_[path]++;
    auto found = server->resources_.find(path);
    if (found == server->resources_.end()) {
        soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
        return;
    }
    const Resource& resource = found->second;
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    for (const auto& [name, value] : resource.headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
    soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
    // The body is copied, so set() may replace the resource while the response is still being
    // sent.
    soup_server_message_set_response(message, resource.contentType.c_str(), SOUP_MEMORY_COPY, resource.body.data(),
                                     resource.body.size());
}

}  // namespace korvalin::guitest
