#pragma once

#include <libsoup/soup.h>

#include <map>
#include <string>

namespace korvalin::guitest {

// One page or file the test server answers with.
struct Resource {
    std::string body;
    std::string contentType = "text/html; charset=utf-8";
    std::map<std::string, std::string> headers{};
};

// An HTTP server on 127.0.0.1 at a free port, answering from a fixed table on
// the thread's default main context; unknown paths get 404.
class LocalServer {
public:
    explicit LocalServer(std::map<std::string, Resource> resources);
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // "http://127.0.0.1:<port>" + path.
    std::string url(const std::string& path) const;
    void set(const std::string& path, Resource resource) { resources_[path] = std::move(resource); }
    int requestCount(const std::string& path) const;

private:
    static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self);

    SoupServer* server_;
    std::map<std::string, Resource> resources_;
    std::map<std::string, int> requests_;
    unsigned port_ = 0;
};

}  // namespace korvalin::guitest
