/*
 * Routes messages between an extension's pages, content scripts and background, its API endpoint
 * and native programs. A context opens with a hello; its calls pass admit(), which runs them at
 * once or leaves them in an inbox for runInboxes(), and call() picks the route. Events travel the
 * other way: enqueue() puts them in the context's queue, and a pull, held while the queue is
 * empty, carries them out. The background's first pull marks it ready and releases what waited for
 * it. Replies and callbacks can end contexts, so much of the code takes state out of the maps
 * before calling out and looks contexts up again by id.
 */
#include "extensions/engine/Bridge.h"

#include <algorithm>

#include "base/JsonFields.h"
#include "base/URL.h"
#include "extensions/NativeMessaging.h"
#include "extensions/engine/NativePort.h"

namespace korvalin {

namespace {

using Json = nlohmann::json;

// A URL that does not parse, or lacks a scheme or host, gives the text "null", the way an opaque
// origin is written. A port, when there is one, is appended, such as ":8443".
std::string originOf(const std::string& url) {
    auto parsed = URL::parse(url);
    if (!parsed || !parsed->scheme() || !parsed->host()) return "null";
    std::string origin = std::string(*parsed->scheme()) + "://" + std::string(*parsed->host());
    if (auto port = parsed->port()) origin += ":" + std::to_string(*port);
    return origin;
}

// A member's value taken out of an object, null when it has none: a large value moves instead of being copied.
Json takeField(Json& object, const char* name) {
    auto found = object.find(name);
    // The moved-from member stays in the object as null, so a second take of the same name gives
    // null.
    return found == object.end() ? Json() : std::move(*found);
}

// Whether a context listening to `listening` hears an event under any of `names`.
bool hearsAny(const std::set<std::string>& listening, const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(), [&](const auto& n) { return listening.count(n) > 0; });
}

// Counts a call as waiting until it is answered or dropped unanswered.
class WaitingCall {
public:
    explicit WaitingCall(std::shared_ptr<std::size_t> count) : count_(std::move(count)) { ++*count_; }
    ~WaitingCall() { release(); }
    WaitingCall(const WaitingCall&) = delete;
    WaitingCall& operator=(const WaitingCall&) = delete;
    // Repeatable: the flag makes the explicit release and the destructor count down once between
    // them.
    void release() {
        if (counted_) --*count_;
        counted_ = false;
    }

private:
    std::shared_ptr<std::size_t> count_;
    bool counted_ = true;
};

// Both closures share one WaitingCall, so the count falls by one whether the call is resolved,
// rejected, or its reply is destroyed unused. It is released before the answer is passed on, so a
// call sent in response already finds the place free.
Bridge::Reply counted(Bridge::Reply reply, const std::shared_ptr<std::size_t>& count) {
    auto waiting = std::make_shared<WaitingCall>(count);
    return Bridge::Reply{[waiting, resolve = std::move(reply.resolve)](Json value) {
                             waiting->release();
                             resolve(std::move(value));
                         },
                         [waiting, reject = std::move(reply.reject)](const std::string& error) {
                             waiting->release();
                             reject(error);
                         }};
}

}  // namespace

Bridge::Bridge() : Bridge(Limits{}) {}

// The callback given to slices_ continues the inboxes when a later slice begins; admit() and
// runInboxes() ask for that with resumeLater().
Bridge::Bridge(Limits limits)
    : limits_(limits), slices_(limits.callsPerSlice, limits.slice, [this] { runInboxes(); }) {}

Bridge::~Bridge() {
    // Disconnected ports call back at once: they must find the bridge gone.
    lifetime_.end();
    // The loop walks a local map, which nothing that an ending port calls back can reach.
    auto ports = std::move(nativePorts_);
    for (auto& [end, port] : ports) port->extensionDisconnected();
}

// Registering an extension again first ends all contexts of the earlier registration. Without a
// background the extension counts as ready from the start, so messages to its other pages do not
// wait for a first pull that will not come.
void Bridge::addExtension(const std::string& extension, Endpoint endpoint, bool hasBackground) {
    removeExtension(extension);
    extensions_[extension] =
        Extension{std::move(endpoint), !hasBackground, {}, {}, nullptr, {}, {}, std::chrono::steady_clock::now()};
}

// The ids are collected first because drop() erases from contexts_. The extension's entry goes
// last: while contexts are dropped, port disconnects may still be queued for its background, and
// enqueue() would create a blank entry if this one were gone. Work still waiting for the
// background is destroyed without running.
void Bridge::removeExtension(const std::string& extension) {
    std::vector<std::int64_t> ids;
    for (const auto& [id, context] : contexts_)
        if (context.extension == extension) ids.push_back(id);
    for (auto id : ids) drop(id);
    extensions_.erase(extension);
}

// Ends the view's contexts for all extensions and forgets its frame numbers and partly transferred
// texts. The view is known here only by its address, so anything left behind would pass to a later
// view that is given the same address.
void Bridge::dropView(const void* view) {
    std::vector<std::int64_t> ids;
    for (const auto& [id, context] : contexts_)
        if (context.view == view) ids.push_back(id);
    for (auto id : ids) drop(id);
    nextFrameId_.erase(view);
    pieces_.drop(view);
    answerPieces_->drop(view);
}

// Until the text is whole, each part is acknowledged with null and `deliver` is not called. Once
// it is whole the reply is left alone here, and answering is up to whatever `deliver` does with
// the parsed message.
void Bridge::parse(const void* view, std::string text, const Reply& reply, std::function<void(Json)> deliver) {
    auto whole = pieces_.add(view, std::move(text), messageTooLarge);
    if (!whole) {
        reply.resolve(nullptr);
        return;
    }
    parsing_.add(std::move(*whole), std::move(deliver));
}

// While a view is in this set, a hello from its top frame does not end its older contexts; open()
// does that only for views outside the set.
void Bridge::followCommits(const void* view, bool following) {
    if (following) {
        followedViews_.insert(view);
    } else {
        followedViews_.erase(view);
    }
}

// Ends one context and settles all that hangs on it: its held pull, its unrun calls, its ports and
// the messages it still owes an answer. An unknown id does nothing, so callers may pass ids from a
// list whose earlier entries have caused further drops.
void Bridge::drop(std::int64_t id) {
    auto found = contexts_.find(id);
    if (found == contexts_.end()) return;
    auto pull = std::move(found->second.pull);
    auto inbox = std::move(found->second.inbox);
    auto roomWaiters = std::move(found->second.roomWaiters);
    // Messages it never took, as against those its listeners kept to answer later.
    std::set<std::int64_t> untaken;
    // This decides the error further down. If message 7 is still in the queue, its sender gets
    // closedBeforeAnswer; if the context had already pulled it, the sender gets
    // closedWithoutAnswer.
    for (const auto& event : found->second.queue)
        if (auto replyId = integerField(event, "reply")) untaken.insert(*replyId);
    if (!found->second.key.empty()) keys_.erase({found->second.view, found->second.key});
    // The context leaves the map before anything is called. Code run by the replies below then no
    // longer finds it as a receiver, and events queued for it are refused.
    contexts_.erase(found);
    // A held pull ends empty; the context's next pull is refused, which stops it.
    if (pull) pull->resolve(Json::array());
    for (auto& [message, reply] : inbox) reply.reject("The context has ended.");
    for (auto& waiter : roomWaiters) waiter();
    // One end can have several entries in ports_, one per frame it reaches; the set unlinks it
    // once. Collecting first also keeps unlinkPort() from erasing under this loop.
    std::set<PortEnd> ends;
    for (const auto& [end, other] : ports_)
        if (end.context == id) ends.insert(end);
    for (const auto& end : ends) unlinkPort(end);
    // Native ports leave the map before they are told, since their callbacks erase from the same
    // map. The vector keeps them alive until they have heard.
    std::vector<std::shared_ptr<NativePort>> natives;
    for (auto it = nativePorts_.begin(); it != nativePorts_.end();) {
        if (it->first.context == id) {
            natives.push_back(it->second);
            it = nativePorts_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& port : natives) port->extensionDisconnected();
    // Only ids are kept, because rejecting one message may run code that settles another. Each is
    // looked up again, and a message that other contexts can still answer stays pending.
    std::vector<std::int64_t> answered;
    for (auto& [replyId, pending] : pending_)
        if (pending.outstanding.count(id)) answered.push_back(replyId);
    for (auto replyId : answered) {
        auto message = pending_.find(replyId);
        if (message == pending_.end()) continue;
        message->second.outstanding.erase(id);
        if (!message->second.outstanding.empty()) continue;
        // The last end that could answer went without answering: the sender hears so, as in other browsers.
        auto reply = std::move(message->second.reply);
        pending_.erase(message);
        reply.reject(untaken.count(replyId) ? closedBeforeAnswer : closedWithoutAnswer);
    }
}

// Entry point for parsed messages. "taken" and "hello" need no context; the other kinds must name
// one by its number `c` or its own key `k`. The extension check at the top also protects the later
// extensions_[...] lookups, which would add an empty entry for an unknown extension.
void Bridge::receive(const Sender& sender, Json message, Reply reply) {
    if (!message.is_object() || !extensions_.count(sender.extension)) {
        reply.reject("The extension is not loaded.");
        return;
    }
    std::string kind = stringField(message, "kind").value_or("");
    // Every message before it has been taken in: parsed and handed on in order.
    if (kind == "taken") {
        reply.resolve(nullptr);
        return;
    }
    if (kind == "hello") {
        auto [id, frameId] = open(sender, message);
        reply.resolve({{"context", id}, {"frameId", frameId}});
        return;
    }
    auto id = integerField(message, "c");
    if (auto key = message.find("k"); !id && key != message.end() && key->is_string()) {
        // A context that names itself by its own key says hello in its first
        // messages, and the first to arrive opens it: no round trip comes first.
        auto named = keys_.find({sender.view, key->get<std::string>()});
        // The first message with a key opens the context, and later ones with that key find it
        // here. After drop() has removed the key, a message without a greeting gets no id and is
        // refused below.
        if (named != keys_.end()) {
            id = named->second;
        } else if (auto greeting = message.find("hello"); greeting != message.end() && greeting->is_object()) {
            id = open(sender, *greeting).first;
            contexts_.at(*id).key = key->get<std::string>();
            keys_[{sender.view, key->get<std::string>()}] = *id;
        }
    }
    auto found = id ? contexts_.find(*id) : contexts_.end();
    // A context speaks only for itself: same extension, same view.
    if (found == contexts_.end() || found->second.extension != sender.extension || found->second.view != sender.view) {
        reply.reject("The context has ended.");
        return;
    }
    auto& context = found->second;
    // Any message from the background counts as activity; backgroundIdleSince() reports this time.
    if (context.kind == Kind::background)
        extensions_[context.extension].backgroundActive = std::chrono::steady_clock::now();
    if (kind == "pull") {
        // Answers given while the last batch was dispatched come with the next pull.
        if (auto answers = message.find("answers"); answers != message.end() && answers->is_array())
            for (auto& given : *answers)
                if (auto replyId = integerField(given, "reply")) {
                    // An empty optional means that the listener declined to answer. A "respond"
                    // without a value is still an answer, namely null.
                    std::optional<Json> value;
                    if (stringField(given, "kind") == "respond") value = takeField(given, "value");
                    answer(*id, *replyId, std::move(value));
                }
        // Whoever heard an answer may have ended the context meanwhile.
        found = contexts_.find(*id);
        if (found == contexts_.end()) {
            reply.reject("The context has ended.");
            return;
        }
        // Read before the pull is used. The pull is then stored or answered before the waiting
        // work runs, so the first event that work queues can leave at once with a held pull.
        bool first = context.kind == Kind::background && !extensions_[context.extension].backgroundReady;
        if (context.queue.empty()) {
            context.pull = std::move(reply);
        } else {
            resolvePull(context, std::move(reply));
        }
        if (first) {
            auto extensionID = context.extension;  // the work below may end the context
            // Readiness is set and the lists are emptied before any work runs. Work that calls
            // whenBackgroundReady() therefore runs directly, and work that removes the extension
            // does not destroy a list being walked.
            auto& extension = extensions_[extensionID];
            extension.backgroundReady = true;
            extension.wake = nullptr;
            extension.stoppedListeners.clear();
            auto starting = std::move(extension.starting);
            auto waiting = std::move(extension.waiting);
            auto held = std::move(extension.heldEvents);
            // Its start-up events, then what happened before it ran (to the listeners it
            // registered), then what was sent to it meanwhile.
            for (auto& work : starting) work();
            // Sent to the background alone: other listening contexts got the event when it was
            // first emitted.
            for (auto& event : held) emit(extensionID, event.names, event.name, event.args, {Kind::background});
            for (auto& work : waiting) work();
        }
    } else if (kind == "listen") {
        // Each "listen" replaces the whole set, so the context must send the full list of events,
        // including the ones it named before.
        context.listening.clear();
        if (auto events = message.find("events"); events != message.end() && events->is_array())
            for (const auto& name : *events)
                if (name.is_string()) context.listening.insert(name.get<std::string>());
        reply.resolve(nullptr);
    } else if (kind == "respond" || kind == "noResponse") {
        // Without a reply number there is nothing to settle, but the message itself is still
        // acknowledged. answer() ignores a number this context does not owe.
        if (auto replyId = integerField(message, "reply")) {
            std::optional<Json> value;
            if (kind == "respond") value = takeField(message, "value");
            answer(*id, *replyId, std::move(value));
        }
        reply.resolve(nullptr);
    } else if (kind == "call") {
        admit(*id, context, std::move(message), std::move(reply));
    } else {
        reply.reject("Unknown message.");
    }
}

// Makes a context and numbers its frame. The top frame is 0 and others count up per view: two
// subframes get 1 and 2, and after a reload the next gets 3, since only dropView() resets the
// counter. `message` must be an object, because value() throws on other types. A "top" that is not
// literally true counts as a subframe.
std::pair<std::int64_t, int> Bridge::open(const Sender& sender, const Json& message) {
    bool top = message.value("top", Json(false)) == Json(true);
    // A new document in the top frame: everything the view ran before is gone.
    if (top && !followedViews_.contains(sender.view)) {
        std::vector<std::int64_t> old;
        // Only this extension's contexts go; those of other extensions in the same view end with
        // their own hello or with dropView().
        for (const auto& [id, context] : contexts_)
            if (context.view == sender.view && context.extension == sender.extension) old.push_back(id);
        for (auto id : old) drop(id);
    }
    auto id = nextContext_++;
    int frameId = top ? 0 : ++nextFrameId_[sender.view];
    contexts_[id] = Context{sender.extension,
                            sender.kind,
                            sender.view,
                            stringField(message, "url").value_or(""),
                            frameId,
                            {},
                            {},
                            {},
                            {},
                            std::make_shared<std::size_t>(0),
                            false};
    return {id, frameId};
}

// Runs a call now or queues it, keeping each context's calls in order: a new one may not overtake
// calls already in the inbox. The limit covers all unanswered calls, including those already
// handed on. With a limit of 100, the call that finds 100 unanswered is rejected.
void Bridge::admit(std::int64_t id, Context& context, Json message, Reply reply) {
    if (*context.waitingCalls >= limits_.waitingCalls) {
        reply.reject(tooManyCalls);
        return;
    }
    auto waiting = counted(std::move(reply), context.waitingCalls);
    // take() comes last in the condition, so a call that has to queue anyway uses up nothing of
    // the slice.
    if (context.inbox.empty() && !context.held && slices_.take()) {
        call(id, context, std::move(message), std::move(waiting));
    } else {
        context.inbox.emplace_back(std::move(message), std::move(waiting));
        slices_.resumeLater();
    }
}

// Serves the contexts in turn, so one with a long inbox does not keep the others waiting. Inboxes
// of three calls and one call run as first, second, first, first. Held contexts are passed over
// until their port is open.
void Bridge::runInboxes() {
    // Round by round, one call of each waiting context, until the slice is used up.
    for (;;) {
        // A fresh list of ids is made for each round, since a call may open, hold or end contexts.
        // That is also why each id is checked again before its call runs.
        std::vector<std::int64_t> waiting;
        for (const auto& [id, context] : contexts_)
            if (!context.inbox.empty() && !context.held) waiting.push_back(id);
        if (waiting.empty()) return;
        for (auto id : waiting) {
            auto found = contexts_.find(id);
            if (found == contexts_.end() || found->second.inbox.empty() || found->second.held) continue;
            if (!slices_.take()) {
                slices_.resumeLater();
                return;
            }
            auto [message, reply] = std::move(found->second.inbox.front());
            // Taken off the inbox before it runs: the call may end this context, and drop()
            // rejects whatever it still finds in the inbox.
            found->second.inbox.pop_front();
            call(id, found->second, std::move(message), std::move(reply));
        }
    }
}

// Chooses the route for one call by its name. Handlers receive the context's id and look it up
// themselves, as work they start may outlive it. Arguments that are not an array become an empty
// one, so handlers can rely on size() and indexes.
void Bridge::call(std::int64_t id, Context& context, Json message, Reply reply) {
    std::string api = stringField(message, "api").value_or("");
    auto args = takeField(message, "args");
    if (!args.is_array()) args = Json::array();
    if (api == "runtime.sendMessage") {
        sendMessage(id, std::move(args), std::move(reply));
    } else if (api == "runtime.connect") {
        connect(id, args, std::move(reply));
    } else if (api == "runtime.connectNative" || api == "runtime.sendNativeMessage") {
        // Only the extension's own pages speak to programs, as in other browsers.
        if (context.kind == Kind::content) {
            reply.reject(api + " is not available.");
        } else if (api == "runtime.connectNative") {
            connectNative(id, args, std::move(reply));
        } else {
            sendNativeMessage(id, args, std::move(reply));
        }
    } else if (api == "tabs.sendMessage" || api == "tabs.connect") {
        // Content scripts reach the extension's pages, never other tabs.
        if (context.kind == Kind::content) {
            reply.reject(api + " is not available.");
        } else if (api == "tabs.sendMessage") {
            tabMessage(id, std::move(args), std::move(reply));
        } else {
            tabConnect(id, args, std::move(reply));
        }
    } else if (api == "runtime.port.postMessage") {
        portPost(id, std::move(args), std::move(reply));
    } else if (api == "runtime.port.post") {
        portPostBatch(id, args.empty() ? Json::array() : std::move(args[0]), std::move(reply));
    } else if (api == "runtime.port.disconnect") {
        if (!args.empty() && args[0].is_string()) portDisconnect(id, args[0].get<std::string>());
        reply.resolve(nullptr);
    } else {
        // What the bridge does not route itself goes to the extension's own endpoint, along with
        // the kind, URL and view of the caller.
        extensions_[context.extension].endpoint(
            Call{context.extension, api, std::move(args), context.kind, context.url, context.view}, std::move(reply));
    }
}

// Finds the contexts a runtime message or connection may reach. A page that does not listen is
// left out, so an empty result covers both no page and no listener. `from` must still exist, since
// at() throws otherwise.
std::vector<std::int64_t> Bridge::receivers(std::int64_t from, const std::string& event) const {
    const auto& sender = contexts_.at(from);
    std::vector<std::int64_t> result;
    for (const auto& [id, context] : contexts_) {
        // Messages go to the extension's own pages, never back to the sending frame.
        if (id == from || context.extension != sender.extension || context.kind == Kind::content) continue;
        if (context.listening.count(event)) result.push_back(id);
    }
    return result;
}

// Builds the sender object that listeners get. The frame number is given for content scripts
// alone, and "tab" is left out when no describer is set or it returns null for the view.
Json Bridge::senderInfo(const Context& context) const {
    Json sender = {{"id", context.extension}, {"url", context.url}, {"origin", originOf(context.url)}};
    if (context.kind == Kind::content) sender["frameId"] = context.frameId;
    if (tabs_.describe) {
        auto tab = tabs_.describe(context.extension, context.view);
        if (!tab.is_null()) sender["tab"] = std::move(tab);
    }
    return sender;
}

void Bridge::sendMessage(std::int64_t from, Json args, Reply reply) {
    const auto& sender = contexts_.at(from);
    // (extensionId, message, options) or (message, options): only our own ID is reachable.
    bool named = args.size() >= 2 && (args[0].is_null() || args[0] == Json(sender.extension));
    // From [null, "hi", {}] this takes "hi" at index 1, as the leading null stands for this
    // extension. From ["hi", {}] it takes index 0, because the first value is neither null nor our
    // ID. A single argument is the message whatever it is.
    Json message = args.empty() ? Json() : std::move(args[named ? 1 : 0]);
    auto extension = sender.extension;
    // This may run much later, after the background has started, so the sender and receivers are
    // looked up then and not now. If the sender has ended, the reply is dropped unanswered, which
    // still lowers the sender's count of waiting calls.
    auto deliver = [this, from, message = std::move(message), reply = std::move(reply)]() mutable {
        if (!contexts_.count(from)) return;
        auto targets = receivers(from, "runtime.onMessage");
        if (targets.empty()) {
            reply.reject(noReceiver);
            return;
        }
        auto replyId = nextReply_++;
        auto sender = senderInfo(contexts_.at(from));
        std::set<std::int64_t> reached;
        // The message moves on to its last receiver and is copied only for the others.
        for (std::size_t i = 0; i < targets.size(); ++i) {
            bool last = i + 1 == targets.size();
            Json event = {{"name", "runtime.onMessage"}, {"reply", replyId}};
            event["args"] = Json::array();
            event["args"].push_back(last ? std::move(message) : message);
            event["args"].push_back(last ? std::move(sender) : sender);
            if (enqueue(targets[i], std::move(event))) reached.insert(targets[i]);
        }
        // A receiver whose queue is full is left out of `reached`, so nobody waits for its answer.
        // The sender hears receiverBusy only if no receiver took the message.
        if (reached.empty()) {
            reply.reject(receiverBusy);
            return;
        }
        pending_[replyId] = PendingMessage{std::move(reply), std::move(reached)};
    };
    // Messages wait for a background that is still starting, as for a sleeping worker.
    whenBackgroundReady(extension, std::move(deliver));
}

// Settles a message for one receiver. The first value wins and removes the entry, so later answers
// find nothing. With three receivers, one declining leaves two; if the second responds, the sender
// gets that value and the third is ignored. A context that was not asked, or has already declined,
// has no effect.
void Bridge::answer(std::int64_t from, std::int64_t replyId, std::optional<Json> value) {
    auto found = pending_.find(replyId);
    if (found == pending_.end() || !found->second.outstanding.count(from)) return;
    auto& pending = found->second;
    if (value) {
        auto reply = std::move(pending.reply);
        pending_.erase(found);
        reply.resolve(std::move(*value));
        return;
    }
    pending.outstanding.erase(from);
    if (pending.outstanding.empty()) {
        // Every receiver let the message go unanswered, none kept its channel open: as in other browsers,
        // the sender hears that its port closed.
        auto reply = std::move(pending.reply);
        pending_.erase(found);
        reply.reject(closedBeforeAnswer);
    }
}

// Opens a port to the extension's pages, waiting for the background first if it is not ready. A
// background's own connect does not wait, as it would be waiting for itself. The arguments are
// copied into the waiting work because the call is over by the time it runs.
void Bridge::connect(std::int64_t from, const Json& args, Reply reply) {
    auto& context = contexts_.at(from);
    auto& extension = extensions_[context.extension];
    if (!extension.backgroundReady && context.kind != Kind::background) {
        // A background still starting (or stopped, and woken by this) comes first, as for
        // messages; the caller's later calls (its port's messages) wait for the port.
        context.held = true;
        whenBackgroundReady(context.extension, [this, from, args, reply = std::move(reply)]() mutable {
            auto found = contexts_.find(from);
            if (found == contexts_.end()) return;
            // The hold ends just before the port is opened. Calls that gathered in the inbox do
            // not restart by themselves, so a later slice is asked for once the port exists and
            // can take their messages.
            found->second.held = false;
            openConnection(from, args, std::move(reply));
            slices_.resumeLater();
        });
        return;
    }
    openConnection(from, args, std::move(reply));
}

// `local` is the name the opener chose for its end. It must not be empty or already in use by this
// context, because later posts and disconnects find the port by it.
void Bridge::openConnection(std::int64_t from, const Json& args, Reply reply) {
    auto name = args.size() > 0 && args[0].is_string() ? args[0].get<std::string>() : std::string();
    auto local = args.size() > 1 && args[1].is_string() ? args[1].get<std::string>() : std::string();
    if (local.empty() || ports_.count(PortEnd{from, local})) {
        reply.reject("The port could not be opened.");
        return;
    }
    // Port messages from the opener come after this call, so the port must exist now.
    auto targets = receivers(from, "runtime.onConnect");
    // Only one context gets the port, and a background is preferred. For page 4, background 6 and
    // page 9 in that order, 4 is taken first, 6 replaces it and 9 does not. Without a background,
    // the first listener stays.
    std::int64_t target = 0;
    for (auto id : targets)
        if (!target || contexts_.at(id).kind == Kind::background) target = id;
    if (!target) {
        reply.reject(noReceiver);
        return;
    }
    PortEnd opener{from, local};
    PortEnd receiver{target, "P" + std::to_string(nextPort_++)};
    // The event is queued before the ports are linked, so when the receiver's queue is full there
    // is no half-open port to take back.
    if (!enqueue(target,
                 {{"name", "runtime.onConnect"}, {"args", {receiver.id, name, senderInfo(contexts_.at(from))}}})) {
        reply.reject(receiverBusy);
        return;
    }
    // A link is stored once in each direction, so either end can find the other by its own key.
    ports_.emplace(opener, receiver);
    ports_.emplace(receiver, opener);
    reply.resolve(nullptr);
}

// Posts one message and tells the page at once if the port is unknown. In portPostBatch() an
// unknown port is passed over in silence instead.
void Bridge::portPost(std::int64_t from, Json args, Reply reply) {
    auto id = args.size() > 0 && args[0].is_string() ? args[0].get<std::string>() : std::string();
    std::set<std::int64_t> reached;
    if (!postOne(from, id, args.size() > 1 ? std::move(args[1]) : Json(), reached)) {
        reply.reject("Attempting to use a disconnected port object");
        return;
    }
    answerPost(from, reached, std::move(reply));
}

void Bridge::portPostBatch(std::int64_t from, Json batch, Reply reply) {
    // [id, message] posts, [id] disconnects, in the order the page gave them. A
    // port that went meanwhile takes nothing: its sender hears of its end.
    std::set<std::int64_t> reached;
    if (batch.is_array())
        for (auto& entry : batch) {
            // The context is checked for each entry, since an earlier one may have run code that
            // ended it. Malformed entries are skipped and the rest still go out.
            if (!entry.is_array() || entry.empty() || !entry[0].is_string() || !contexts_.count(from)) continue;
            auto id = entry[0].get<std::string>();
            if (entry.size() == 1) {
                portDisconnect(from, id);
            } else {
                postOne(from, id, std::move(entry[1]), reached);
            }
        }
    answerPost(from, reached, std::move(reply));
}

// Sends one message to whatever is at the other end and notes in `reached` who got it. False means
// that there is no such port; a port that is cut here still returns true, because its end is
// announced by an event.
bool Bridge::postOne(std::int64_t from, const std::string& id, Json message, std::set<std::int64_t>& reached) {
    if (auto native = nativePorts_.find(PortEnd{from, id}); native != nativePorts_.end()) {
        // This copy keeps the port alive through post(), even if it is taken out of the map
        // meanwhile.
        auto port = native->second;
        port->post(message);
        return true;
    }
    auto [first, last] = ports_.equal_range(PortEnd{from, id});
    if (first == last) return false;
    std::vector<PortEnd> targets;
    for (auto it = first; it != last; ++it) targets.push_back(it->second);
    // Past the receiver's bound too, as its sender waits for room before it sends more; one
    // that goes on regardless has its port cut.
    for (const auto& target : targets)
        if (auto found = contexts_.find(target.context);
            found != contexts_.end() && found->second.queue.size() >= limits_.queuedEvents + limits_.portBacklog) {
            // With bounds of 100 queued events and 50 backlog, a message that finds 150 waiting
            // cuts the port. All receivers are checked before any delivery, so the message does
            // not reach just some of them. unlinkPort() tells the other ends, and the sender hears
            // the reason from the event queued here.
            unlinkPort(PortEnd{from, id});
            enqueue(from, {{"name", "port.disconnect"}, {"args", {id, portNotRead}}});
            return true;
        }
    for (std::size_t i = 0; i < targets.size(); ++i) {
        // Each receiver is addressed by the name of its own end, not by the one the sender used.
        Json event = {{"name", "port.message"}, {"args", {targets[i].id}}};
        event["args"].push_back(i + 1 == targets.size() ? std::move(message) : message);
        // Queued without the usual bound: a port message may go past it, and answerPost() slows
        // the sender down instead.
        if (enqueue(targets[i].context, std::move(event), false)) reached.insert(targets[i].context);
    }
    return true;
}

// Answers a post and sets up the signal to continue. Each full receiver adds a waiter, and all of
// them share one counter. If two of three receivers are full it starts at 2, and the one that
// makes it 0 sends a single "port.room". A receiver that ends also runs its waiters, so the sender
// does not hang on it.
void Bridge::answerPost(std::int64_t from, const std::set<std::int64_t>& receivers, Reply reply) {
    auto full = std::make_shared<std::size_t>(0);
    for (auto id : receivers) {
        auto found = contexts_.find(id);
        if (found == contexts_.end() || found->second.queue.size() < limits_.queuedEvents) continue;
        ++*full;
        found->second.roomWaiters.push_back([this, full, from] {
            if (--*full == 0) enqueue(from, {{"name", "port.room"}}, false);
        });
    }
    // A full receiver: the sender holds its next messages until it hears of room.
    reply.resolve(*full ? Json(portsFull) : Json());
}

// Closes an end at its own context's wish. An unknown name does nothing, since unlinkPort() then
// finds no entries. A native port leaves the map before it is told, and the local pointer keeps it
// alive for that call.
void Bridge::portDisconnect(std::int64_t from, const std::string& id) {
    if (auto native = nativePorts_.find(PortEnd{from, id}); native != nativePorts_.end()) {
        auto port = native->second;
        nativePorts_.erase(native);
        port->extensionDisconnected();
        return;
    }
    unlinkPort(PortEnd{from, id});
}

// Removes one end from all its links and tells the others. If a port reaches two frames and one of
// them leaves, the opener hears nothing, as a link remains; it is told when the second goes. If
// the opener leaves, both frames are told. The end that is removed gets no event.
void Bridge::unlinkPort(const PortEnd& end) {
    auto [first, last] = ports_.equal_range(end);
    std::vector<PortEnd> others;
    for (auto it = first; it != last; ++it) others.push_back(it->second);
    ports_.erase(first, last);
    for (const auto& other : others) {
        auto [from, to] = ports_.equal_range(other);
        for (auto it = from; it != to;) it = it->second == end ? ports_.erase(it) : std::next(it);
        if (!ports_.count(other)) enqueue(other.context, {{"name", "port.disconnect"}, {"args", {other.id}}});
    }
}

// Finds the listening content scripts of a tab. No value means the reply has already been rejected
// and the caller must just return; an empty list means the tab exists but nothing in it listens,
// which the caller has to report. A missing or non-integer "frameId" selects all frames.
std::optional<std::vector<std::int64_t>> Bridge::tabReceivers(std::int64_t from, const Json& tab, const Json& options,
                                                              const std::string& event, Reply& reply) const {
    const auto& sender = contexts_.at(from);
    std::optional<const void*> view;
    if (tab.is_number_integer() && tabs_.view) view = tabs_.view(sender.extension, tab.get<int>());
    if (!view) {
        reply.reject("No tab with id: " + (tab.is_null() ? std::string("undefined") : tab.dump()) + ".");
        return std::nullopt;
    }
    std::optional<std::int64_t> frame;
    if (options.is_object() && options.contains("frameId") && options["frameId"].is_number_integer())
        frame = options["frameId"].get<std::int64_t>();
    std::vector<std::int64_t> result;
    for (const auto& [id, context] : contexts_) {
        // The tab lookup may give a null view; then nothing matches and the list stays empty.
        if (id == from || context.extension != sender.extension || context.kind != Kind::content || !*view ||
            context.view != *view || (frame && context.frameId != *frame))
            continue;
        if (context.listening.count(event)) result.push_back(id);
    }
    return result;
}

void Bridge::tabMessage(std::int64_t from, Json args, Reply reply) {
    // (tabId, message, options)
    auto targets = tabReceivers(from, args.empty() ? Json() : args[0], args.size() > 2 ? args[2] : Json(),
                                "runtime.onMessage", reply);
    if (!targets) return;
    if (targets->empty()) {
        reply.reject(noReceiver);
        return;
    }
    auto replyId = nextReply_++;
    pending_[replyId] = PendingMessage{std::move(reply), std::set<std::int64_t>(targets->begin(), targets->end())};
    auto sender = senderInfo(contexts_.at(from));
    Json message = args.size() > 1 ? std::move(args[1]) : Json();
    for (std::size_t i = 0; i < targets->size(); ++i) {
        Json event = {{"name", "runtime.onMessage"}, {"reply", replyId}, {"args", {sender}}};
        // The message is put in front of the sender, giving listeners the same argument order as
        // in sendMessage().
        event["args"].insert(event["args"].begin(), i + 1 == targets->size() ? std::move(message) : message);
        enqueue((*targets)[i], std::move(event));
    }
}

void Bridge::tabConnect(std::int64_t from, const Json& args, Reply reply) {
    // (name, local end, tabId, {frameId}): one port reaching every frame asked for.
    auto name = args.size() > 0 && args[0].is_string() ? args[0].get<std::string>() : std::string();
    auto local = args.size() > 1 && args[1].is_string() ? args[1].get<std::string>() : std::string();
    if (local.empty() || ports_.count(PortEnd{from, local})) {
        reply.reject("The port could not be opened.");
        return;
    }
    auto targets = tabReceivers(from, args.size() > 2 ? args[2] : Json(), args.size() > 3 ? args[3] : Json(),
                                "runtime.onConnect", reply);
    if (!targets) return;
    if (targets->empty()) {
        reply.reject(noReceiver);
        return;
    }
    PortEnd opener{from, local};
    auto sender = senderInfo(contexts_.at(from));
    // The opener's key gets one entry per frame, so two frames make four entries in ports_. A post
    // by the opener goes to both frames, while a post by a frame goes to the opener alone.
    for (auto target : *targets) {
        PortEnd receiver{target, "P" + std::to_string(nextPort_++)};
        ports_.emplace(opener, receiver);
        ports_.emplace(receiver, opener);
        enqueue(target, {{"name", "runtime.onConnect"}, {"args", {receiver.id, name, sender}}});
    }
    reply.resolve(nullptr);
}

// Makes a native port, stores it under the context's end and asks the connector to start the
// program. `opened` is called at most once, and not after the bridge has gone. Without a connector
// it hears the error straight away and the result is null.
std::shared_ptr<NativePort> Bridge::openNative(std::int64_t from, const std::string& local, const std::string& name,
                                               std::function<void(const Json&)> deliver,
                                               std::function<void(const std::optional<std::string>&)> disconnected,
                                               std::function<void(const std::optional<std::string>&)> opened) {
    if (!nativeConnector_) {
        opened(NativeMessaging::missingHostError);
        return nullptr;
    }
    auto isAlive = [alive = lifetime_.observer()] { return alive.isAlive(); };
    PortEnd end{from, local};
    auto port = std::make_shared<NativePort>(
        name,
        [isAlive, deliver = std::move(deliver)](const Json& message) {
            if (isAlive()) deliver(message);
        },
        [this, isAlive, end, disconnected = std::move(disconnected)](const std::optional<std::string>& error) {
            if (!isAlive()) return;
            nativePorts_.erase(end);
            disconnected(error);
        });
    nativePorts_[end] = port;
    // The connector's callback holds the port weakly, so a start still under way does not keep
    // alive a port that others have let go.
    std::weak_ptr<NativePort> weakPort = port;
    auto answered = std::make_shared<bool>(false);
    nativeConnector_(
        contexts_.at(from).extension, port,
        [this, isAlive, end, weakPort, answered, opened = std::move(opened)](const std::optional<std::string>& error) {
            if (*answered || !isAlive()) return;
            *answered = true;
            auto port = weakPort.lock();
            auto found = nativePorts_.find(end);
            // By the time the answer comes, the end may have been closed or its key given to
            // another port. Only an entry that still holds this very port may be erased.
            bool current = port && found != nativePorts_.end() && found->second == port;
            if (error) {
                if (current) nativePorts_.erase(found);
                opened(error);
                return;
            }
            // The extension's end went away while the server was starting: now it can hear it.
            if (!current && port) port->extensionDisconnected();
            opened(std::nullopt);
        });
    return port;
}

void Bridge::connectNative(std::int64_t from, const Json& args, Reply reply) {
    auto name = args.size() > 0 && args[0].is_string() ? args[0].get<std::string>() : std::string();
    auto local = args.size() > 1 && args[1].is_string() ? args[1].get<std::string>() : std::string();
    // Both maps are checked because a post looks for the end in nativePorts_ first; a name used in
    // both would hide the ordinary port.
    if (local.empty() || ports_.count(PortEnd{from, local}) || nativePorts_.count(PortEnd{from, local})) {
        reply.reject("The port could not be opened.");
        return;
    }
    PortEnd end{from, local};
    openNative(
        from, local, name,
        [this, end](const Json& message) {
            // A program cannot be made to wait: past the backlog its port is cut, never a message dropped.
            auto context = contexts_.find(end.context);
            if (context == contexts_.end()) return;
            if (context->second.queue.size() >= limits_.portBacklog) {
                auto native = nativePorts_.find(end);
                if (native == nativePorts_.end()) return;
                auto port = native->second;
                // Removed before it is told, so further posts from the page no longer find the
                // port while it closes.
                nativePorts_.erase(native);
                enqueue(end.context, {{"name", "port.disconnect"}, {"args", {end.id, portNotRead}}});
                port->extensionDisconnected();
                return;
            }
            enqueue(end.context, {{"name", "port.message"}, {"args", {end.id, message}}}, false);
        },
        [this, end](const std::optional<std::string>& error) {
            // The error is added only when there is one, so the page gets one argument for a plain
            // ending and two for a failure.
            Json args = {end.id};
            if (error) args.push_back(*error);
            enqueue(end.context, {{"name", "port.disconnect"}, {"args", args}});
        },
        [reply = std::move(reply)](const std::optional<std::string>& error) {
            if (error) {
                reply.reject(*error);
            } else {
                reply.resolve(nullptr);
            }
        });
}

void Bridge::sendNativeMessage(std::int64_t from, const Json& args, Reply reply) {
    auto name = args.size() > 0 && args[0].is_string() ? args[0].get<std::string>() : std::string();
    Json message = args.size() > 1 ? args[1] : Json();
    // Connect, send once, take the first answer, disconnect. Its end is the
    // context's, so the connection also ends with the context.
    PortEnd end{from, "native-" + std::to_string(nextNativeMessage_++)};
    // Three callbacks may want to answer, for a message, an ending and a failed start. They share
    // this one reply, and whoever takes it first leaves nothing for the others.
    auto pending = std::make_shared<std::optional<Reply>>(std::move(reply));
    auto take = [pending]() -> std::optional<Reply> {
        auto reply = std::move(*pending);
        // Moving out of an optional leaves it engaged, so without the reset a second caller would
        // get an emptied reply and try to use it.
        pending->reset();
        return reply;
    };
    // The answer callback needs the port, which exists only once openNative() returns, so it reads
    // it through this shared slot. The slot is weak because the port owns the callback and would
    // otherwise keep itself alive.
    auto port = std::make_shared<std::weak_ptr<NativePort>>();
    auto opened = openNative(
        from, end.id, name,
        [this, end, take, port](const Json& answer) {
            auto reply = take();
            if (!reply) return;
            reply->resolve(answer);
            nativePorts_.erase(end);
            if (auto held = port->lock()) held->extensionDisconnected();
        },
        [take](const std::optional<std::string>& error) {
            if (auto reply = take()) reply->reject(error ? *error : "The native host ended without an answer.");
        },
        [take](const std::optional<std::string>& error) {
            if (!error) return;
            if (auto reply = take()) reply->reject(*error);
        });
    *port = opened;
    // Held by the port until the server takes it, also when the server starts later.
    if (opened && *pending) opened->post(message);
}

// Sends an event to the listening contexts of one extension. `names` decides who hears it, a match
// with any of them being enough, and `name` is what the event is delivered as. Empty `kinds` means
// all kinds.
void Bridge::emit(const std::string& extension, const std::vector<std::string>& names, const std::string& name,
                  const Json& args, const std::set<Kind>& kinds) {
    auto found = extensions_.find(extension);
    // A background not run yet, or stopped: its contexts have not pulled, and what
    // they listen to is not known until they do.
    bool waiting = found != extensions_.end() && !found->second.backgroundReady;
    if (waiting && (kinds.empty() || kinds.count(Kind::background))) {
        auto& held = found->second;
        // A stopped worker starts for an event it listened to; one not run yet hears every event
        // that its first run listens to. Both hear them once they pull, within the bound.
        if (!held.wake || hearsAny(held.stoppedListeners, names)) {
            // Past the bound the event is not held, but a stopped worker is still woken.
            if (held.heldEvents.size() < limits_.queuedEvents) held.heldEvents.push_back({names, name, args});
            if (auto wake = held.wake) wake();
        }
    }
    std::vector<std::int64_t> targets;
    for (const auto& [id, context] : contexts_) {
        if (context.extension != extension || (!kinds.empty() && !kinds.count(context.kind))) continue;
        // A starting background hears the event above, once.
        if (waiting && context.kind == Kind::background) continue;
        if (hearsAny(context.listening, names)) targets.push_back(id);
    }
    // Sent from a list of ids, since a pull answered by enqueue() can run code that changes
    // contexts_.
    for (auto id : targets) enqueue(id, {{"name", name}, {"args", args}});
}

// Tells whether emit() with the same arguments has someone to reach. A background that has not run
// yet counts as a listener for any name, because its listeners are unknown; a stopped one counts
// only for the names it listened to before.
bool Bridge::hears(const std::string& extension, const std::vector<std::string>& names,
                   const std::set<Kind>& kinds) const {
    auto found = extensions_.find(extension);
    if (found == extensions_.end()) return false;
    if (!found->second.backgroundReady && (kinds.empty() || kinds.count(Kind::background)) &&
        (!found->second.wake || hearsAny(found->second.stoppedListeners, names)))
        return true;
    return std::any_of(contexts_.begin(), contexts_.end(), [&](const auto& entry) {
        const auto& context = entry.second;
        return context.extension == extension && (kinds.empty() || kinds.count(context.kind)) &&
               hearsAny(context.listening, names);
    });
}

// Runs `work` now if the background is ready, else after its first pull or when backgroundFailed()
// gives up on it. For an unknown extension the work is discarded without running, so it must not
// be relied on for cleanup.
void Bridge::whenBackgroundReady(const std::string& extension, std::function<void()> work) {
    auto found = extensions_.find(extension);
    if (found == extensions_.end()) return;
    if (found->second.backgroundReady) {
        work();
        return;
    }
    found->second.waiting.push_back(std::move(work));
    // Whatever waits for a stopped worker starts it (again, harmlessly, while it starts).
    if (auto wake = found->second.wake) wake();
}

// Work given here runs before the held events and before what whenBackgroundReady() queued.
// Queuing it does not wake a stopped worker; something else has to start it. If the background is
// ready it runs at once.
void Bridge::whenBackgroundStarts(const std::string& extension, std::function<void()> work) {
    auto found = extensions_.find(extension);
    if (found != extensions_.end() && !found->second.backgroundReady) {
        found->second.starting.push_back(std::move(work));
    } else {
        whenBackgroundReady(extension, std::move(work));
    }
}

// Must be called while the background's contexts still exist, because their listeners are copied
// here to decide which events may wake it. A set `wake` is also what tells a stopped background
// from one that has not run yet.
void Bridge::backgroundStopped(const std::string& extension, std::function<void()> wake) {
    auto found = extensions_.find(extension);
    if (found == extensions_.end()) return;
    auto& stopped = found->second;
    stopped.stoppedListeners.clear();
    for (const auto& [id, context] : contexts_)
        if (context.extension == extension && context.kind == Kind::background)
            stopped.stoppedListeners.insert(context.listening.begin(), context.listening.end());
    stopped.backgroundReady = false;
    stopped.wake = std::move(wake);
}

// Gives the time of the background's last activity, or nothing while it is not ready or is busy.
// Busy means a call it made is unanswered, it owes an answer to a message, or it holds an open
// port of either sort.
std::optional<std::chrono::steady_clock::time_point> Bridge::backgroundIdleSince(const std::string& extension) const {
    auto found = extensions_.find(extension);
    if (found == extensions_.end() || !found->second.backgroundReady || found->second.wake) return std::nullopt;
    std::set<std::int64_t> background;
    for (const auto& [id, context] : contexts_) {
        if (context.extension != extension || context.kind != Kind::background) continue;
        if (*context.waitingCalls > 0 || !context.inbox.empty()) return std::nullopt;
        background.insert(id);
    }
    for (const auto& [reply, pending] : pending_)
        for (auto id : pending.outstanding)
            if (background.count(id)) return std::nullopt;
    for (const auto& [end, other] : ports_)
        if (background.count(end.context)) return std::nullopt;
    for (const auto& [end, port] : nativePorts_)
        if (background.count(end.context)) return std::nullopt;
    return found->second.backgroundActive;
}

// Finds the longest-standing message the background has not answered. With messages sent at 10 and
// 25 seconds the result is 10; when the first is settled it becomes 25, and with none left there
// is no value.
std::optional<std::chrono::steady_clock::time_point> Bridge::backgroundOwesSince(const std::string& extension) const {
    std::optional<std::chrono::steady_clock::time_point> oldest;
    for (const auto& [reply, pending] : pending_)
        for (auto id : pending.outstanding) {
            auto context = contexts_.find(id);
            if (context == contexts_.end() || context->second.extension != extension ||
                context->second.kind != Kind::background)
                continue;
            if (!oldest || pending.sent < *oldest) oldest = pending.sent;
        }
    return oldest;
}

// Declares a background that will not run as ready, so that nothing waits for it without end. The
// queued work then runs against the contexts there are: a waiting sendMessage() finds no listener
// and rejects with noReceiver. Once the background has become ready, this does nothing.
void Bridge::backgroundFailed(const std::string& extension) {
    auto found = extensions_.find(extension);
    if (found == extensions_.end() || found->second.backgroundReady) return;
    found->second.backgroundReady = true;
    found->second.wake = nullptr;
    found->second.heldEvents.clear();  // no one will hear them
    auto starting = std::move(found->second.starting);
    auto waiting = std::move(found->second.waiting);
    for (auto& work : starting) work();
    for (auto& work : waiting) work();
}

// Adds an event to a context's queue and sends it off at once if a pull is held. False means the
// context has gone or, for a bounded event, its queue is full. Port messages pass `bounded` as
// false, because their callers limit the backlog themselves.
bool Bridge::enqueue(std::int64_t id, Json event, bool bounded) {
    auto found = contexts_.find(id);
    if (found == contexts_.end()) return false;
    auto& context = found->second;
    // Disconnects are never dropped: a port must not stay open on one side.
    if (bounded && context.queue.size() >= limits_.queuedEvents &&
        event.value("name", Json()) != Json("port.disconnect"))
        return false;
    context.queue.push_back(std::move(event));
    // An event on its way to the background counts as activity too, so its idle time starts over.
    if (context.kind == Kind::background)
        extensions_[context.extension].backgroundActive = std::chrono::steady_clock::now();
    if (context.pull) {
        auto pull = std::move(*context.pull);
        // A pull is answered once. Cleared first, it cannot be used again by an event that is
        // queued while it is being resolved.
        context.pull.reset();
        resolvePull(context, std::move(pull));
    }
    return true;
}

// With 120 events waiting and 50 per pull, three pulls take 50, 50 and 20. What remains needs no
// signal: receive() answers the next pull at once when the queue is not empty.
void Bridge::resolvePull(Context& context, Reply pull) {
    // A pull takes a slice of the queue; the context pulls again for the rest.
    auto count = std::min(context.queue.size(), limits_.eventsPerPull);
    Json events = Json::array();
    for (std::size_t i = 0; i < count; ++i) events.push_back(std::move(context.queue[i]));
    context.queue.erase(context.queue.begin(), context.queue.begin() + static_cast<std::ptrdiff_t>(count));
    pull.resolve(std::move(events));
    // The reverse of the test in answerPost(): a queue counts as full at the bound and has room
    // just below it. The waiters are moved out first, because one of them may queue an event and
    // so lead back here.
    if (context.queue.size() < limits_.queuedEvents && !context.roomWaiters.empty()) {
        auto waiters = std::move(context.roomWaiters);
        context.roomWaiters.clear();
        for (auto& waiter : waiters) waiter();
    }
}

}  // namespace korvalin
