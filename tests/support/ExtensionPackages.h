/*
 * Test extensions start as in-memory maps built by fixturePackage and nativePackage, and reach the
 * disk either as a folder through writePackage or as an archive through writeZip. The map form of
 * writeZip turns its pairs into plain file entries and hands them to the entry form, which does
 * the writing and also takes folders, links and repeated names. The scripts inside the samples
 * report through data attributes on the page's root element, so a test can read from the page what
 * the background answered.
 */
#pragma once

// Writes extension packages for tests: folders from path → text, zip files
// (also deliberately hostile ones), and the two sample extensions the engine
// tests load.

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvalin::testing {

using PackageFiles = std::map<std::string, std::string>;  // package path → content

// Paths must be relative, since joining an absolute one would drop root. Files already under root
// that the map does not name stay as they are.
inline void writePackage(const std::filesystem::path& root, const PackageFiles& files) {
    for (const auto& [path, content] : files) {
        auto file = root / path;
        // The stream does not make folders, so a path such as _locales/en/messages.json needs its
        // parents first.
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }
}

// One entry of a zip file as written, unchecked.
struct ZipEntry {
    enum class Kind { file, folder, symlink };
    std::string name;
    std::string content{};  // a file's bytes, or a link's target
    Kind kind = Kind::file;
};

// Entries go out in the given order with their names passed on as they stand, so a name like ../x,
// or the same name twice, reaches the archive writer without a check.
inline void writeZip(const std::filesystem::path& zip, const std::vector<ZipEntry>& entries) {
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
    archive_write_set_format_zip(writer.get());
    if (archive_write_open_filename(writer.get(), zip.c_str()) != ARCHIVE_OK)
        throw std::runtime_error("cannot write the test zip");
    for (const auto& item : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(entry.get(), item.name.c_str());
        archive_entry_set_perm(entry.get(), 0644);
        switch (item.kind) {
            case ZipEntry::Kind::file:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                // The size belongs to the entry's header, so it has to be set before
                // archive_write_header.
                archive_entry_set_size(entry.get(), static_cast<std::int64_t>(item.content.size()));
                break;
            case ZipEntry::Kind::folder:
                archive_entry_set_filetype(entry.get(), AE_IFDIR);
                archive_entry_set_perm(entry.get(), 0755);
                break;
            case ZipEntry::Kind::symlink:
                archive_entry_set_filetype(entry.get(), AE_IFLNK);
                archive_entry_set_symlink(entry.get(), item.content.c_str());
                break;
        }
        archive_write_header(writer.get(), entry.get());
        // Only files have a body to write here; a link's target was already given through
        // archive_entry_set_symlink.
        if (item.kind == ZipEntry::Kind::file && !item.content.empty())
            archive_write_data(writer.get(), item.content.data(), item.content.size());
    }
    // Closing writes the zip's central directory, which readers use to list the entries.
    archive_write_close(writer.get());
}

// The map gives unique names in sorted order and kind keeps its default, so the result holds only
// file entries; folders such as _locales/en exist just as part of a path.
inline void writeZip(const std::filesystem::path& zip, const PackageFiles& files) {
    std::vector<ZipEntry> entries;
    for (const auto& [path, content] : files) entries.push_back({path, content});
    writeZip(zip, entries);
}

// The sample extension: a worker that imports a helper and answers messages,
// a content script and style sheet for pages on 127.0.0.1 that mark the page
// and ask the worker, a popup, an options page, a command and one file pages
// may load. `manifestVersion` 2 gives the older form with background scripts
// and a browser action.
inline PackageFiles fixturePackage(int manifestVersion = 3) {
    PackageFiles files;
    // The manifests' __MSG_extName__ is looked up here. In greeting, $who$ stands for the second
    // substitution, so the arguments A and B give "Hello B, from A".
    files["_locales/en/messages.json"] = R"({
  "extName": {"message": "Fixture Extension"},
  "greeting": {"message": "Hello $who$, from $1", "placeholders": {"who": {"content": "$2"}}}
})";
    files["lib.js"] = R"(self.libAnswer = (question) => "worker answers " + question;)";
    // Version 2 lists lib.js before bg.js, so libAnswer already exists; a version 3 worker starts
    // from bg.js alone and has to import it. The action and commands checks likewise cover both
    // forms, as the version 2 manifest declares no commands. The reply is sent before the listener
    // returns, so it need not return true: {ask: "hello"} gives "worker answers hello".
    files["bg.js"] = R"(
if (typeof self.libAnswer !== "function") importScripts("lib.js");
chrome.runtime.onInstalled.addListener((details) => {
  chrome.storage.local.set({installReason: details.reason});
});
chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
  if (message && message.ask) {
    sendResponse({answer: self.libAnswer(message.ask), tabURL: sender.url, id: sender.id});
  }
});
// The toolbar shows that the worker runs; a command names itself and its tab in the title.
const fixtureAction = chrome.action || chrome.browserAction;
fixtureAction.setBadgeText({text: "1"});
if (chrome.commands) {
  chrome.commands.onCommand.addListener((name, tab) => {
    fixtureAction.setTitle({title: "command " + name + " in tab " + (tab ? tab.id : "none")});
  });
}
)";
    // Each step leaves its own attribute, so a failure shows which part did not work.
    // fixtureStored reads "undefined" when the script runs before onInstalled has stored the
    // reason.
    files["content.js"] = R"(
document.documentElement.dataset.fixtureMarked = "yes";
chrome.storage.local.get("installReason", (items) => {
  document.documentElement.dataset.fixtureStored = String(items.installReason);
});
chrome.runtime.sendMessage({ask: "hello"}).then((reply) => {
  document.documentElement.dataset.fixtureAnswer = reply.answer;
}, (error) => {
  document.documentElement.dataset.fixtureAnswer = "error: " + error.message;
});
)";
    files["content.css"] = "html { border-top: 7px solid rgb(1, 2, 3) !important; }\n";
    // The script comes last so that both elements exist when it looks them up, and sits in its own
    // file because the default extension policy blocks inline scripts.
    files["popup.html"] =
        "<!doctype html><title>Popup</title><button id=ask>Ask</button><p id=answer></p><script src=popup.js></script>\n";
    files["popup.js"] =
        "document.getElementById('ask').addEventListener('click', () => chrome.runtime.sendMessage({ask: 'popup'},\n"
        "  (r) => { document.getElementById('answer').textContent = r.answer; }));\n";
    files["options.html"] = "<!doctype html><title>Options</title><p>Options</p>\n";
    files["shared.txt"] = "shared with pages\n";

    // Any value other than 2 gives the version 3 form. Version 2 puts the host pattern among the
    // permissions and has a different name and version number, so tests that compare those must
    // know which form they loaded.
    if (manifestVersion == 2) {
        files["manifest.json"] = R"({
  "manifest_version": 2,
  "name": "__MSG_extName__ Two",
  "version": "2.0",
  "default_locale": "en",
  "permissions": ["storage", "http://127.0.0.1/*"],
  "background": {"scripts": ["lib.js", "bg.js"]},
  "browser_action": {"default_title": "Fixture", "default_popup": "popup.html"},
  "options_page": "options.html",
  "content_scripts": [{"matches": ["http://127.0.0.1/*"], "js": ["content.js"], "css": ["content.css"]}],
  "web_accessible_resources": ["shared.txt"]
})";
    } else {
        // _execute_action triggers the action itself and does not reach onCommand; only mark does,
        // and sets a title such as "command mark in tab 5".
        files["manifest.json"] = R"({
  "manifest_version": 3,
  "name": "__MSG_extName__",
  "version": "1.0",
  "default_locale": "en",
  "permissions": ["storage"],
  "host_permissions": ["http://127.0.0.1/*"],
  "background": {"service_worker": "bg.js"},
  "action": {"default_title": "Fixture", "default_popup": "popup.html"},
  "options_ui": {"page": "options.html"},
  "commands": {
    "_execute_action": {"suggested_key": {"default": "Ctrl+Shift+Y"}},
    "mark": {"suggested_key": {"default": "Alt+Shift+M", "mac": "Command+Shift+M"}, "description": "Mark the page"}
  },
  "content_scripts": [{"matches": ["http://127.0.0.1/*"], "js": ["content.js"], "css": ["content.css"]}],
  "web_accessible_resources": [{"resources": ["shared.txt"], "matches": ["http://127.0.0.1/*"]}]
})";
    }
    return files;
}

// A store extension whose background opens native connections when its content
// script asks, and reports what came back.
inline PackageFiles nativePackage(int manifestVersion) {
    PackageFiles files;
    files["manifest.json"] = manifestVersion == 2 ? R"({
  "manifest_version": 2,
  "name": "Native",
  "version": "1.0",
  "permissions": ["nativeMessaging", "http://127.0.0.1/*"],
  "background": {"scripts": ["bg.js"]},
  "content_scripts": [{"matches": ["http://127.0.0.1/*"], "js": ["content.js"]}]
})" : R"({
  "manifest_version": 3,
  "name": "Native",
  "version": "1.0",
  "permissions": ["nativeMessaging"],
  "host_permissions": ["http://127.0.0.1/*"],
  "background": {"service_worker": "bg.js"},
  "content_scripts": [{"matches": ["http://127.0.0.1/*"], "js": ["content.js"]}]
})";
    // With a host that answers like EchoHost, once returns {"q":1} as text, and a plain host
    // message returns the pair of argv and {"hello":"host"}. With a socket, the exchange is open,
    // did-open, send "ping", then did-receive, whose text is the answer. Returning true keeps
    // sendResponse usable after the listener ends. A port's own disconnect() does not fire its
    // onDisconnect, so that answer appears only when the other side ends the connection.
    files["bg.js"] = R"(
chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
  if (message.once) {
    chrome.runtime.sendNativeMessage(message.once, {q: 1}).then(
      (answer) => sendResponse(JSON.stringify(answer.message)), (error) => sendResponse("error: " + error.message));
    return true;
  }
  const port = chrome.runtime.connectNative(message.host);
  port.onMessage.addListener((reply) => {
    if (reply.type === "did-open") return port.postMessage({type: "send", text: "ping"});
    port.disconnect();
    sendResponse(reply.type === "did-receive" ? reply.text : JSON.stringify([reply.argv, reply.message]));
  });
  port.onDisconnect.addListener(() => sendResponse("disconnected: " + chrome.runtime.lastError.message));
  port.postMessage(message.socket ? {type: "open", url: message.socket} : {hello: "host"});
  return true;
});
)";
    // The four requests run independently, so their attributes may appear in any order. The page
    // supplies the socket address in data-socket before this script runs; without it the relay
    // request takes the plain hello path.
    files["content.js"] = R"(
const root = document.documentElement;
const ask = (message, key) => chrome.runtime.sendMessage(message).then(
  (answer) => { root.dataset[key] = answer; }, (error) => { root.dataset[key] = "error: " + error.message; });
ask({host: "io.korvalin.echo"}, "echo");
ask({once: "io.korvalin.echo"}, "once");
ask({host: "io.korvalin.none"}, "none");
ask({host: "korvalin.websocket", socket: root.dataset.socket}, "relay");
)";
    return files;
}

}  // namespace korvalin::testing
