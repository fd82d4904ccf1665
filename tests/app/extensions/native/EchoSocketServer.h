/*
 * Runs a local libsoup server for web-socket tests within the test's own process. Each accepted
 * connection gets a Peer, whose address is handed to the signal handlers; messages go into one
 * shared list and are sent back, and a close is noted on its Peer. The handlers run from the main
 * loop, so a test must turn it before anything is accepted, received or closed.
 */
#pragma once

#include <libsoup/soup.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvalin::apptest {

// A web-socket server on 127.0.0.1 that echoes every message and records
// what it received and how each connection was closed.
class EchoSocketServer {
public:
    EchoSocketServer() {
        server_ = soup_server_new(nullptr, nullptr);
        // The list ends with a null pointer, and the cast is needed because libsoup takes
        // non-const strings.
        char* protocols[] = {const_cast<char*>("chat"), nullptr};
        soup_server_add_websocket_handler(
            server_, "/socket", nullptr, protocols,
            [](SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* connection, gpointer self) {
                static_cast<EchoSocketServer*>(self)->accept(connection);
            },
            this, nullptr);
        GError* error = nullptr;
        // Port 0 lets the system choose a free port, so servers can run side by side. The chosen
        // port is then read back from the server's URIs, which the caller has to free along with
        // their list.
        soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
        EXPECT_EQ(error, nullptr);
        GSList* uris = soup_server_get_uris(server_);
        port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    // The handlers go first: a connection can outlive this object through other references, and a
    // later signal would then reach a freed Peer.
    ~EchoSocketServer() {
        for (auto& peer : peers) {
            g_signal_handlers_disconnect_by_data(peer->connection, peer.get());
            g_object_unref(peer->connection);
        }
        g_object_unref(server_);
    }

    std::string url(const std::string& scheme = "ws") const {
        return scheme + "://127.0.0.1:" + std::to_string(port_) + "/socket";
    }

    struct Received {
        SoupWebsocketDataType type;
        std::string data;
    };
    // One accepted connection and how the relay closed it.
    struct Peer {
        EchoSocketServer* server;
        // Holds one reference, taken in accept() and released in the destructor.
        SoupWebsocketConnection* connection;
        std::optional<int> closeCode;
        std::string closeReason;
    };
    // Pointers keep each Peer at a fixed address when the vector grows, which the signal handlers
    // depend on.
    std::vector<std::unique_ptr<Peer>> peers;
    std::vector<Received> received;

    // Speaks of the newest connection only, and is empty both before any connection and while that
    // one is still open.
    std::optional<int> lastCloseCode() const { return peers.empty() ? std::nullopt : peers.back()->closeCode; }

private:
    void accept(SoupWebsocketConnection* connection) {
        g_object_ref(connection);
        peers.push_back(std::make_unique<Peer>(Peer{this, connection, std::nullopt, ""}));
        g_signal_connect(connection, "message", G_CALLBACK(+[](SoupWebsocketConnection* c, gint type, GBytes* bytes,
                                                                gpointer peer) {
                             gsize size = 0;
                             auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
                             // The size is passed along because binary data may contain zero
                             // bytes, and the data pointer may be null for an empty message.
                             static_cast<Peer*>(peer)->server->received.push_back(
                                 {SoupWebsocketDataType(type), std::string(data ? data : "", size)});
                             soup_websocket_connection_send_message(c, SoupWebsocketDataType(type), bytes);
                         }),
                         peers.back().get());
        g_signal_connect(connection, "closed", G_CALLBACK(+[](SoupWebsocketConnection* c, gpointer data) {
                             auto* peer = static_cast<Peer*>(data);
                             peer->closeCode = soup_websocket_connection_get_close_code(c);
                             // The reason may be null, in which case it is stored as an empty
                             // string.
                             auto* reason = soup_websocket_connection_get_close_data(c);
                             peer->closeReason = reason ? reason : "";
                         }),
                         peers.back().get());
    }

    SoupServer* server_;
    guint port_ = 0;
};

}  // namespace korvalin::apptest
