#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Lifetime.h"
#include "extensions/engine/AnswerPieces.h"
#include "extensions/engine/DumpedInOrder.h"
#include "extensions/engine/MainLoopSlices.h"
#include "extensions/engine/MessagePieces.h"
#include "extensions/engine/MessagePort.h"
#include "extensions/engine/ParsedInOrder.h"

namespace korvalin {

class NativePort;

// The message bridge between the script contexts of the extensions of one
// Profile and the program. Each context (a frame in one world) says `hello`
// (alone, or with its first messages, which name it by a key of its own),
// keeps one `pull` open for its events (which carries the answers it gave
// to the last batch), reports with `listen` which events
// it has listeners for, and makes `call`s; receivers of a message answer it
// with `respond` or `noResponse`. Messaging between contexts happens here;
// every other call goes to the extension's endpoint. Calls and events are
// bounded per context (`Limits`) and calls run in slices of the main loop. Values are JSON; the
// engine glue converts them. Main thread only.
class Bridge {
public:
    // How a message is answered: once, with a value or an error message. A value is handed
    // over: a large one is moved along, never copied.
    struct Reply {
        std::function<void(nlohmann::json)> resolve;
        std::function<void(const std::string&)> reject;
    };
    enum class Kind { page, background, content };
    // Who sent a message, as the glue established it (never from the message).
    struct Sender {
        std::string extension;  // the extension's unique ID
        Kind kind = Kind::page;
        const void* view = nullptr;  // identifies the web view (its content manager)
    };
    // What an endpoint learns about a call.
    struct Call {
        std::string extension;
        std::string api;
        nlohmann::json args;  // an array
        Kind kind;
        std::string url;
        const void* view = nullptr;  // the calling view (its content manager)
    };
    using Endpoint = std::function<void(const Call&, Reply)>;

    static constexpr const char* noReceiver = "Could not establish connection. Receiving end does not exist.";
    static constexpr const char* tooManyCalls = "Too many calls from this context are waiting to be answered.";
    static constexpr const char* receiverBusy = "The receiving end has too many messages waiting.";
    // One message from a script, as JSON text, is at most this large, as in other browsers.
    static constexpr std::size_t largestMessage = 64u * 1024 * 1024;
    // The whole text a script posts for it, with the call around the message, in UTF-8 bytes: the
    // pages' API refuses a text over it before it is sent, so no text passes there and fails here.
    static constexpr std::size_t largestText = largestMessage + 64 * 1024;
    static constexpr const char* messageTooLarge = "The message is larger than 64 MiB.";
    // Port messages owe no answer, so none is dropped: past a bound the port is cut with this.
    static constexpr const char* portNotRead = "The other end of the port is not reading its messages.";
    // The answer to a post whose receiver has no room: the sender waits for `port.room`.
    static constexpr const char* portsFull = "full";
    // What a sender hears when its receiver goes without answering.
    static constexpr const char* closedWithoutAnswer =
        "A listener indicated an asynchronous response by returning true, but the message channel closed before a "
        "response was received";
    static constexpr const char* closedBeforeAnswer = "The message port closed before a response was received.";

    // Bounds that keep one flooding context from taking the main loop or memory.
    struct Limits {
        std::size_t waitingCalls = 1000;  // per context: calls received and not answered yet
        std::size_t queuedEvents = 1000;  // per context: events waiting for its pull
        std::size_t eventsPerPull = 200;
        // Per context: port messages waiting for its pull beyond `queuedEvents` (all of them for
        // a native port, whose program cannot be made to wait); past it the port is cut.
        std::size_t portBacklog = 10000;
        std::size_t callsPerSlice = 100;      // calls handled per turn of the main loop ...
        std::chrono::milliseconds slice{20};  // ... or this long
    };

    Bridge();
    explicit Bridge(Limits limits);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Registers the calls of one extension; removing it drops its contexts.
    void addExtension(const std::string& extension, Endpoint endpoint, bool hasBackground);
    void removeExtension(const std::string& extension);

    void receive(const Sender& sender, nlohmann::json message, Reply reply);
    // A script message's text from a view, as JSON, parsed off the main thread when it is large:
    // `deliver` gets it (discarded when it is no JSON) in the order the texts came in. A piece of a
    // longer text (MessagePieces) waits for the rest, and `reply` takes it at once. Throws Error
    // with `messageTooLarge` for a text past `largestText`.
    void parse(const void* view, std::string text, const Reply& reply, std::function<void(nlohmann::json)> deliver);

    // Queues an event for the extension's contexts that listen to it (any of
    // `names`), limited to the kinds given (all when empty).
    void emit(const std::string& extension, const std::vector<std::string>& names, const std::string& name,
              const nlohmann::json& args, const std::set<Kind>& kinds = {});
    // Whether `emit` would deliver such an event to anyone (or keep it for a stopped worker),
    // so callers can leave out building what nobody hears.
    bool hears(const std::string& extension, const std::vector<std::string>& names,
               const std::set<Kind>& kinds = {}) const;
    // Runs `work` once the extension's background has pulled for the first time
    // (at once when it has none or is ready).
    void whenBackgroundReady(const std::string& extension, std::function<void()> work);
    // As `whenBackgroundReady`, before the events and messages that wait for it.
    void whenBackgroundStarts(const std::string& extension, std::function<void()> work);
    // The background will never pull: what waits for it goes on without it.
    void backgroundFailed(const std::string& extension);
    // Its worker was stopped for being idle (its contexts go with its view).
    // What waits for the background from now on starts it again through
    // `wake`: messages, connections, alarms, and events its listeners heard,
    // which are kept for it until it pulls.
    void backgroundStopped(const std::string& extension, std::function<void()> wake);
    // Since when the extension's background has neither called, pulled nor been
    // sent anything; none while it starts, owes an answer, waits for one, or
    // holds a port open.
    std::optional<std::chrono::steady_clock::time_point> backgroundIdleSince(const std::string& extension) const;
    // Since when the extension's background has owed an answer to a message; none when it owes none.
    std::optional<std::chrono::steady_clock::time_point> backgroundOwesSince(const std::string& extension) const;
    // A view went away or navigated: its contexts end, their ports disconnect.
    void dropView(const void* view);
    // The view's navigations are reported through dropView, so a new top
    // document's hello need not end the contexts before it: an iframe whose
    // script called first keeps its own. Until it goes, or for views never
    // named here, the top document's hello stands for the navigation.
    void followCommits(const void* view, bool following);

    std::size_t contextCount() const { return contexts_.size(); }
    // Where the glue writes answers as text, in the order they were given; answers may outlive the bridge.
    std::weak_ptr<DumpedInOrder> answerTexts() const { return answerTexts_; }
    // Where the glue keeps the rest of each long answer until its page asks for it.
    std::weak_ptr<AnswerPieces> answerPieces() const { return answerPieces_; }

    // Who serves `runtime.connectNative` and `sendNativeMessage`; without one
    // every native connection fails.
    void setNativeConnector(engine::NativeConnector connector) { nativeConnector_ = std::move(connector); }

    // What the bridge asks of the browser's tabs.
    struct Tabs {
        // The view (its content manager) of the tab with this id: none for no such tab, null for a tab without one.
        std::function<std::optional<const void*>(const std::string& extension, int tab)> view;
        // The tab showing a view, as the extension sees it; null when no tab shows it.
        std::function<nlohmann::json(const std::string& extension, const void* view)> describe;
    };
    // Without them `tabs.sendMessage` and `tabs.connect` find no tab and senders name none.
    void setTabs(Tabs tabs) { tabs_ = std::move(tabs); }

private:
    struct Context {
        std::string extension;
        Kind kind;
        const void* view;
        std::string url;
        int frameId;
        std::set<std::string> listening;
        std::vector<nlohmann::json> queue;
        std::optional<Reply> pull;
        std::deque<std::pair<nlohmann::json, Reply>> inbox;  // calls waiting for a slice of the main loop
        std::shared_ptr<std::size_t> waitingCalls = std::make_shared<std::size_t>(0);
        // Its later calls wait until a connection to a stopped worker is made.
        bool held = false;
        // The key it names itself by in its view, when it has one.
        std::string key;
        // Run once its queue has room again (or it ends): senders of port messages waiting for it.
        std::vector<std::function<void()>> roomWaiters;
    };
    struct HeldEvent {
        std::vector<std::string> names;
        std::string name;
        nlohmann::json args;
    };
    struct Extension {
        Endpoint endpoint;
        bool backgroundReady = true;
        std::vector<std::function<void()>> starting;  // before anything else at its first pull
        std::vector<std::function<void()>> waiting;
        // Set while its worker is stopped, until it pulls again.
        std::function<void()> wake;
        std::set<std::string> stoppedListeners;  // what its worker listened to
        // Events for its background while it has not run yet or is stopped, heard once it pulls.
        std::vector<HeldEvent> heldEvents;
        std::chrono::steady_clock::time_point backgroundActive = std::chrono::steady_clock::now();
    };
    struct PendingMessage {
        Reply reply;
        std::set<std::int64_t> outstanding;
        std::chrono::steady_clock::time_point sent = std::chrono::steady_clock::now();
    };
    // One end of a port: the context and the id that context uses for it.
    struct PortEnd {
        std::int64_t context;
        std::string id;
        friend auto operator<=>(const PortEnd&, const PortEnd&) = default;
    };

    // A new context from its hello (url, top): its id and frame id.
    std::pair<std::int64_t, int> open(const Sender& sender, const nlohmann::json& hello);
    void call(std::int64_t id, Context& context, nlohmann::json message, Reply reply);
    // Admits a call within the context's bound, now or in a later slice.
    void admit(std::int64_t id, Context& context, nlohmann::json message, Reply reply);
    void runInboxes();
    void sendMessage(std::int64_t from, nlohmann::json args, Reply reply);
    void connect(std::int64_t from, const nlohmann::json& args, Reply reply);
    void openConnection(std::int64_t from, const nlohmann::json& args, Reply reply);
    void portPost(std::int64_t from, nlohmann::json args, Reply reply);
    // A batch of port messages and disconnects, answered once their receivers have room.
    void portPostBatch(std::int64_t from, nlohmann::json batch, Reply reply);
    // Queues one port message for the other ends, whatever their bound; adds them to `reached`.
    // False when the port is not connected.
    bool postOne(std::int64_t from, const std::string& id, nlohmann::json message, std::set<std::int64_t>& reached);
    // Answers a post: `portsFull` when a context of `receivers` has no room in its queue, and
    // then sends the sender `port.room` once every one has room again, or has gone.
    void answerPost(std::int64_t from, const std::set<std::int64_t>& receivers, Reply reply);
    void portDisconnect(std::int64_t from, const std::string& id);
    // Ends one end's links; each other end hears of it once its last link has gone.
    void unlinkPort(const PortEnd& end);
    // `tabs.sendMessage` and `tabs.connect`: to the extension's content contexts in one tab.
    void tabMessage(std::int64_t from, nlohmann::json args, Reply reply);
    void tabConnect(std::int64_t from, const nlohmann::json& args, Reply reply);
    // The tab's content contexts (of one frame when `frameId` is given) listening to `event`;
    // none, with `reply` rejected, when the tab is not known.
    std::optional<std::vector<std::int64_t>> tabReceivers(std::int64_t from, const nlohmann::json& tab,
                                                          const nlohmann::json& options, const std::string& event,
                                                          Reply& reply) const;
    void connectNative(std::int64_t from, const nlohmann::json& args, Reply reply);
    void sendNativeMessage(std::int64_t from, const nlohmann::json& args, Reply reply);
    // Opens a native port for the context's end `local`; `opened` gets the connector's answer.
    std::shared_ptr<NativePort> openNative(std::int64_t from, const std::string& local, const std::string& name,
                                           std::function<void(const nlohmann::json&)> deliver,
                                           std::function<void(const std::optional<std::string>&)> disconnected,
                                           std::function<void(const std::optional<std::string>&)> opened);
    void answer(std::int64_t from, std::int64_t replyId, std::optional<nlohmann::json> value);
    // False when the context's queue is full (the event is dropped), unless `bounded` is false.
    bool enqueue(std::int64_t id, nlohmann::json event, bool bounded = true);
    void resolvePull(Context& context, Reply pull);
    void drop(std::int64_t id);
    std::vector<std::int64_t> receivers(std::int64_t from, const std::string& event) const;
    nlohmann::json senderInfo(const Context& context) const;

    Limits limits_;
    MainLoopSlices slices_;
    ParsedInOrder parsing_;
    MessagePieces pieces_{largestText, 4 * largestText};
    std::shared_ptr<DumpedInOrder> answerTexts_ = std::make_shared<DumpedInOrder>();
    std::shared_ptr<AnswerPieces> answerPieces_ = std::make_shared<AnswerPieces>();
    std::map<std::string, Extension> extensions_;
    std::map<std::int64_t, Context> contexts_;
    std::map<std::pair<const void*, std::string>, std::int64_t> keys_;  // (view, key) → context
    std::map<std::int64_t, PendingMessage> pending_;
    // Each end → the ends it reaches: one, but a port into a tab reaches each of its frames.
    std::multimap<PortEnd, PortEnd> ports_;
    std::map<PortEnd, std::shared_ptr<NativePort>> nativePorts_;
    engine::NativeConnector nativeConnector_;
    Tabs tabs_;
    std::map<const void*, int> nextFrameId_;
    std::set<const void*> followedViews_;
    std::int64_t nextContext_ = 1;
    std::int64_t nextReply_ = 1;
    std::int64_t nextPort_ = 1;
    std::int64_t nextNativeMessage_ = 1;
    // Native ports outlive the bridge in their servers; their callbacks check this.
    Lifetime lifetime_;
};

}  // namespace korvalin
