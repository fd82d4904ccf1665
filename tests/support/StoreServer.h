/*
 * Runs a local HTTP server whose handler looks up each request's path in a table the test fills
 * in, so an extension download can be tested without the network. Offering a package fills two
 * entries: the package itself, and an update answer that carries its address and digest. The
 * handler runs on the GLib main context that was current when listening began, so the test must
 * keep that context running while it waits for answers.
 */
#pragma once

// A stand-in for the Chrome Web Store on 127.0.0.1: answers from a table of
// paths and counts what was asked.

#include <glib.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <functional>
#include <map>
#include <string>

#include "base/URL.h"
#include "extensions/ChromeWebStore.h"

namespace korvalin::testing {

class StoreServer {
public:
    struct Answer {
        std::string body;
        // Sends the body without a declared length, so the client can't learn its size from the
        // headers.
        bool chunked = false;
    };

    StoreServer() : server_(soup_server_new(nullptr, nullptr)) {
        // The null path makes this the handler for every path, and `this` is what it gets back as
        // `data`.
        soup_server_add_handler(server_, nullptr, &StoreServer::handle, this, nullptr);
        GError* error = nullptr;
        // Port 0 lets the system pick a free one, so the real port has to be read back from the
        // server's URIs below.
        soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
        if (error) ADD_FAILURE() << error->message;
        g_clear_error(&error);
        GSList* uris = soup_server_get_uris(server_);
        port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    ~StoreServer() {
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }
    // The handler holds this object's address, so it must not be copied.
    StoreServer(const StoreServer&) = delete;
    StoreServer& operator=(const StoreServer&) = delete;

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // The update check here; `detailHosts` are the hosts whose links name extensions.
    ChromeWebStore::Endpoints endpoints(std::vector<std::string> detailHosts = {}) const {
        return {*URL::parse(url("/service/update2/crx")), std::move(detailHosts)};
    }

    // Offers `version` of the extension `id` as the package at `path`, with its digest.
    void offer(const std::string& id, const std::string& version, const std::string& path, const std::string& crx) {
        // Replaces the whole entry, so `chunked` goes back to false; set it after the offer.
        answers[path] = {crx};
        // There is one update entry, so a second offer replaces the first, whatever its `id`.
        answers["/service/update2/crx"] = {updateAnswer(id, url(path), sha256(crx), version)};
    }

    static std::string sha256(const std::string& data) {
        gchar* hex =
            g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(data.data()), data.size());
        std::string text(hex);
        g_free(hex);
        return text;
    }
    static std::string updateAnswer(const std::string& id, const std::string& codebase, const std::string& hash,
                                    const std::string& version = "1.0") {
        return "<?xml version='1.0' encoding='UTF-8'?><gupdate protocol='2.0'><app appid='" + id +
               "' status='ok'><updatecheck status='ok' version='" + version + "' codebase='" + codebase +
               "' hash_sha256='" + hash + "'/></app></gupdate>";
    }

    std::map<std::string, Answer> answers;
    std::map<std::string, int> requests;
    // Runs as each request comes, before it is answered.
    std::function<void(const std::string& path)> onRequest;

private:
    static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
        auto& self = *static_cast<StoreServer*>(data);
        // The path comes without its query: "/a?x=1" counts under "/a". Paths that end in 404
        // count too.
        self.requests[path]++;
        // Comes before the lookup, so the callback can still change the answer to this very
        // request.
        if (self.onRequest) self.onRequest(path);
        auto found = self.answers.find(path);
        if (found == self.answers.end()) {
            soup_server_message_set_status(message, 404, nullptr);
            return;
        }
        auto* headers = soup_server_message_get_response_headers(message);
        if (found->second.chunked) soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
        soup_server_message_set_status(message, 200, nullptr);
        soup_server_message_set_response(message, "application/octet-stream", SOUP_MEMORY_COPY,
                                         found->second.body.data(), found->second.body.size());
    }

    SoupServer* server_;
    int port_ = 0;
};

}  // namespace korvalin::testing
