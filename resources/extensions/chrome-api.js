// The chrome.* objects of one script context (an extension page, its
// background page or a content script's world): messaging, events, runtime,
// storage and i18n, all a content world gets. The program calls this
// function with the context's configuration; everything it needs stays in
// this closure, so page scripts never see the token or the nonce. Extension
// pages pass `extend`, which adds the rest of the API to the helpers it is given.
(function (config, extend) {
  "use strict";
  const messageHandlers = globalThis.webkit && globalThis.webkit.messageHandlers;
  const handler = messageHandlers && messageHandlers[config.handler];
  if (!handler) return;
  const postMessage = handler.postMessage.bind(handler);
  const parseJSON = JSON.parse;
  const stringify = JSON.stringify;
  const isContent = config.kind === "content";

  // The program answers through the error channel: its JSON text after the
  // mark U+001F; any other error is one. A long answer comes in pieces, each
  // but the last after U+001C, its number and a newline, and the last after
  // U+001B: the page asks for the next by "\x1c" and that number.
  function postText(text) {
    return postMessage(text).then(
      () => null,
      (error) => answerOf(error, "")
    );
  }
  function answerOf(error, before) {
    const text = error && typeof error.message === "string" ? error.message : "";
    const mark = text.charCodeAt(0);
    if (mark === 0x1f || mark === 0x1b) return parseJSON(before + text.slice(1));
    if (mark !== 0x1c) throw error;
    const newline = text.indexOf("\n");
    return postMessage("\x1c" + text.slice(1, newline)).then(
      () => null,
      (next) => answerOf(next, before + text.slice(newline + 1))
    );
  }
  // The browser copies every message out of the page on its main thread, and
  // the engine hands it all a page posted in one turn: a page posting large
  // messages without pause would hold the window. So a large message goes
  // alone, and what follows it waits, in order, until the browser says it has
  // taken it in.
  const largeText = 64 * 1024;
  const waiting = [];
  let taking = false;
  function postNow(text) {
    if (text.length <= largeText) return postText(text);
    taking = true;
    const done = () => {
      taking = false;
      while (waiting.length && !taking) {
        const next = waiting.shift();
        let posted;
        try {
          posted = postNow(next.text);
        } catch (error) {
          posted = Promise.reject(error);
        }
        posted.then(next.resolve, next.reject);
      }
    };
    return postPieces(text, () => postMessage(stringify({ kind: "taken", t: config.token, k: key })).then(done, done));
  }
  // Turning a text into the browser's takes its main thread for as long as the
  // text is, so a long one goes in pieces, each after the browser took the one
  // before: "\x1e" key "\n" piece, and "\x1d" key "\n" piece for the last, which
  // gets the answer. `sent` runs once the last piece has gone (or one was refused).
  const pieceUnits = 1024 * 1024;
  function postPieces(text, sent) {
    if (text.length <= pieceUnits) {
      const answer = postText(text);
      sent();
      return answer;
    }
    return new Promise((resolve, reject) => {
      let at = 0;
      const next = () => {
        let end = Math.min(at + pieceUnits, text.length);
        const unit = text.charCodeAt(end - 1);
        if (end < text.length && unit >= 0xd800 && unit <= 0xdbff) --end; // a surrogate pair stays whole
        const last = end === text.length;
        // The first says how long the whole is, so the browser makes room for it once.
        const name = at === 0 ? key + " " + utf8Size(text, largestText) : key;
        const piece = (last ? "\x1d" : "\x1e") + name + "\n" + text.slice(at, end);
        at = end;
        if (last) {
          postText(piece).then(resolve, reject);
          sent();
          return;
        }
        postText(piece).then(next, (error) => {
          reject(error);
          sent();
        });
      };
      next();
    });
  }
  function post(message) {
    message.t = config.token;
    // As text: the browser takes it over without walking the value.
    const text = stringify(message);
    // The browser measures all it is sent: a message whose value fits but whose call around it
    // does not is refused here, not there after it was sent.
    if (utf8Size(text, largestText) > largestText) return Promise.reject(new Error(tooLarge));
    if (!taking) return postNow(text);
    return new Promise((resolve, reject) => waiting.push({ text, resolve, reject }));
  }

  // A context names itself with a key of its own, so its first message needs
  // no round trip before it: messages say hello until one is answered, and
  // the first to arrive opens the context. Content worlds whose scripts never
  // call cost no message.
  const key = (() => {
    const words = new Uint32Array(2);
    if (globalThis.crypto && globalThis.crypto.getRandomValues) globalThis.crypto.getRandomValues(words);
    else for (let i = 0; i < words.length; ++i) words[i] = Math.floor(Math.random() * 0x100000000);
    return words[0].toString(36) + "." + words[1].toString(36);
  })();
  const hello = {
    url: String(globalThis.location ? globalThis.location.href : ""),
    top: globalThis.top === globalThis.self,
  };
  let greeted = false;
  function send(message) {
    message.k = key;
    if (!greeted) message.hello = hello;
    const answer = post(message);
    if (!greeted) answer.then(() => (greeted = true), () => {});
    return answer;
  }

  // MARK: Calls: promise, or a trailing callback with lastError set while it runs

  let lastError;
  function withLastError(error, body) {
    lastError = { message: error && error.message ? error.message : String(error) };
    try {
      body();
    } finally {
      lastError = undefined;
    }
  }
  // The browser refuses larger messages; refused here, they never leave the page.
  const largestMessage = 64 * 1024 * 1024;
  // The whole text posted for one, with the call around the message.
  const largestText = largestMessage + 64 * 1024;
  const tooLarge = "The message is larger than 64 MiB.";
  const portNotRead = "The other end of the port is not reading its messages.";
  // The bytes of a text as the browser receives it (UTF-8), counted only as
  // far as the bound: a text is never shorter in bytes than in UTF-16 units.
  // JSON text holds no lone surrogates, so each surrogate is two bytes.
  const hasNonASCII = RegExp.prototype.test.bind(/[^\x00-\x7f]/);
  function utf8Size(text, bound = largestMessage) {
    let size = text.length;
    if (size > bound || !hasNonASCII(text)) return size;
    for (let i = 0; i < text.length && size <= bound; ++i) {
      const unit = text.charCodeAt(i);
      if (unit >= 0x80) size += unit < 0x800 || (unit >= 0xd800 && unit <= 0xdfff) ? 1 : 2;
    }
    return size;
  }
  // A value as JSON would carry it, and its size in JSON text.
  function measured(value) {
    if (value === undefined) return { value: null, size: 4 };
    const text = JSON.stringify(value);
    const size = text === undefined ? 0 : utf8Size(text);
    if (size > largestMessage) throw new Error(tooLarge);
    return { value: JSON.parse(text), size };
  }
  function plain(value) {
    return measured(value).value;
  }
  function plainArgs(args) {
    let size = 0;
    return args.map((arg) => {
      const result = measured(arg);
      size += result.size;
      if (size > largestMessage) throw new Error(tooLarge);
      return result.value;
    });
  }
  function call(api, args, transform) {
    args = Array.prototype.slice.call(args);
    let callback;
    if (args.length && typeof args[args.length - 1] === "function") callback = args.pop();
    while (args.length && args[args.length - 1] === undefined) args.pop();
    let sent;
    try {
      sent = send({ kind: "call", api, args: plainArgs(args) });
    } catch (error) {
      sent = Promise.reject(error);
    }
    const promise = sent.then((value) =>
      transform ? transform(value) : value === null ? undefined : value
    );
    if (!callback) return promise;
    promise.then(
      (value) => callback(value),
      (error) => withLastError(error, () => callback())
    );
    return undefined;
  }
  function method(api, transform) {
    return function () {
      return call(api, arguments, transform);
    };
  }

  // MARK: Events, filled by the pump

  const listeners = new Map(); // event name → array of functions
  let listening = "";
  function reportListeners() {
    const names = [...listeners.keys()]
      .filter((name) => !name.startsWith("port") && listeners.get(name).length)
      .sort();
    const text = names.join(",");
    startPulling();
    if (text === listening) return;
    listening = text;
    send({ kind: "listen", events: names });
  }
  function makeEvent(name) {
    listeners.set(name, []);
    return {
      addListener(listener) {
        if (typeof listener !== "function") throw new TypeError("A listener must be a function.");
        const list = listeners.get(name);
        if (!list.includes(listener)) list.push(listener);
        reportListeners();
      },
      removeListener(listener) {
        const list = listeners.get(name);
        const index = list.indexOf(listener);
        if (index >= 0) list.splice(index, 1);
        reportListeners();
      },
      hasListener(listener) {
        return listeners.get(name).includes(listener);
      },
      hasListeners() {
        return listeners.get(name).length > 0;
      },
    };
  }
  // Events of a namespace, each an object that keeps its listeners whether or not the browser fires it.
  function events(namespace, names) {
    const result = {};
    for (const name of names) result[name] = makeEvent(namespace + "." + name);
    return result;
  }
  // An enum object: KEY → "value", keys written as the values in upper case with "_" for "-".
  // Not frozen: freezing cost the engine about 0.1 ms per object in every fresh world.
  function enumOf(values) {
    const result = {};
    for (const value of values) result[value.toUpperCase().replace(/-/g, "_")] = value;
    return result;
  }

  function emit(name, args) {
    for (const listener of listeners.get(name) || []) {
      try {
        listener.apply(null, args);
      } catch (error) {
        console.error(error);
      }
    }
  }

  // Answers given while a pulled batch is dispatched travel with the next
  // pull instead of a message each.
  let answers;
  function answer(reply, value) {
    const message = value === undefined ? { kind: "noResponse", reply } : { kind: "respond", reply, value: plain(value) };
    if (answers) answers.push(message);
    else send(message);
  }

  // One message to this context's onMessage listeners: the first answer wins;
  // when no listener answers or keeps the channel open, the sender hears that its port closed.
  function deliverMessage(name, event) {
    let answered = false;
    let open = false;
    const respond = (value) => {
      if (answered) return;
      // A refused answer throws to the listener before it counts: the channel stays open.
      answer(event.reply, value === undefined ? null : value);
      answered = true;
    };
    for (const listener of listeners.get(name) || []) {
      let result;
      try {
        result = listener(event.args[0], event.args[1], respond);
      } catch (error) {
        console.error(error);
        continue;
      }
      if (result === true) open = true;
      else if (result && typeof result.then === "function") {
        open = true;
        result.then(respond, (error) => respond({ error: String(error && error.message) }));
      }
    }
    if (!answered && !open) {
      answered = true;
      answer(event.reply);
    }
  }

  const ports = new Map(); // port id → port object
  let portCounter = 0;
  // Port messages owe no answer, so none may be lost: they leave in order, in
  // batches, one batch at a time. When a receiver has no room the browser says
  // so, and what follows waits here until it has, up to a bound past which the
  // port is cut with an error its listeners hear.
  const portBacklog = 2 * largestMessage;
  const batchBytes = 1024 * 1024;
  const batchEntries = 500;
  const outgoing = []; // {id, entry: [id, message] or [id] for a disconnect, size}
  let outgoingBytes = 0;
  let portsPosting = false;
  let portsFull = false;
  function queuePort(id, entry, size) {
    outgoing.push({ id, entry, size });
    outgoingBytes += size;
    flushPorts();
  }
  function flushPorts() {
    if (portsPosting || portsFull || !outgoing.length) return;
    let count = 0;
    let bytes = 0;
    while (count < outgoing.length && count < batchEntries && (!count || bytes + outgoing[count].size <= batchBytes))
      bytes += outgoing[count++].size;
    const batch = outgoing.splice(0, count);
    outgoingBytes -= bytes;
    portsPosting = true;
    let sent;
    try {
      sent = send({ kind: "call", api: "runtime.port.post", args: [batch.map((next) => next.entry)] });
    } catch (error) {
      sent = Promise.reject(error);
    }
    sent.then(
      (answer) => {
        portsPosting = false;
        if (answer !== "full") return flushPorts();
        portsFull = true;
        // More than the bound already waits: the ports it waits for are cut.
        if (outgoingBytes > portBacklog)
          for (const id of new Set(outgoing.filter((next) => next.entry.length > 1).map((next) => next.id)))
            cutPort(id, new Error(portNotRead));
      },
      (error) => {
        portsPosting = false;
        // The browser took none of it: each port that lost a message ends, and says why.
        for (const next of batch) if (next.entry.length > 1) cutPort(next.id, error);
        flushPorts();
      }
    );
  }
  // A port that ended sends nothing more.
  function dropOutgoing(id) {
    let kept = 0;
    for (const next of outgoing) {
      if (next.id === id) outgoingBytes -= next.size;
      else outgoing[kept++] = next;
    }
    outgoing.length = kept;
  }
  function cutPort(id, error) {
    const port = ports.get(id);
    if (!port) return;
    ports.delete(id);
    dropOutgoing(id);
    queuePort(id, [id], 8);
    withLastError(error, () => emit("port" + id + ".onDisconnect", [port]));
  }
  function makePort(id, name, sender) {
    const onMessage = makeEvent("port" + id + ".onMessage");
    const onDisconnect = makeEvent("port" + id + ".onDisconnect");
    const port = {
      name,
      sender,
      onMessage,
      onDisconnect,
      postMessage(message) {
        if (ports.get(id) !== port) throw new Error("Attempting to use a disconnected port object");
        const { value, size } = measured(message);
        if (portsFull && outgoingBytes + size > portBacklog) {
          // Heard after this call returns, as every disconnect is.
          Promise.resolve().then(() => cutPort(id, new Error(portNotRead)));
          return;
        }
        queuePort(id, [id, value], size + id.length + 8);
      },
      disconnect() {
        if (!ports.has(id)) return;
        ports.delete(id);
        queuePort(id, [id], id.length + 8);
      },
    };
    ports.set(id, port);
    startPulling();
    return port;
  }

  // Handles a batch of events from one pull, in order.
  function dispatch(events) {
    for (const event of events || []) {
      if (event.name === "runtime.onMessage") {
        deliverMessage(event.name, event);
      } else if (event.name === "runtime.onConnect") {
        const port = makePort(event.args[0], event.args[1], event.args[2]);
        emit("runtime.onConnect", [port]);
      } else if (event.name === "port.message") {
        const port = ports.get(event.args[0]);
        if (port) emit("port" + event.args[0] + ".onMessage", [event.args[1], port]);
      } else if (event.name === "port.room") {
        portsFull = false;
        flushPorts();
      } else if (event.name === "port.disconnect") {
        const port = ports.get(event.args[0]);
        if (port) {
          ports.delete(event.args[0]);
          dropOutgoing(event.args[0]);
          const notify = () => emit("port" + event.args[0] + ".onDisconnect", [port]);
          // A reason comes as lastError while the listeners run.
          if (event.args.length > 1) withLastError(new Error(event.args[1]), notify);
          else notify();
        }
      } else if (event.name === "storage.onChanged") {
        emit("storage.onChanged", event.args);
        emit("storage." + event.args[1] + ".onChanged", [event.args[0]]);
      } else {
        emit(event.name, event.args || []);
      }
    }
  }
  // Content contexts hear events only through listeners and ports: they pull
  // once they have one, so frames whose scripts only call cost no pull.
  let started = false;
  let pulling = false;
  function needsEvents() {
    if (!isContent || ports.size) return true;
    for (const list of listeners.values()) if (list.length) return true;
    return false;
  }
  function startPulling() {
    if (pulling || !started || !needsEvents()) return;
    pulling = true;
    pull();
  }
  function pull(given) {
    const message = { kind: "pull" };
    if (given && given.length) message.answers = given;
    send(message).then(
      (events) => {
        answers = [];
        try {
          dispatch(events);
        } finally {
          const batch = answers;
          answers = undefined;
          pull(batch);
        }
      },
      () => {}
    );
  }

  // MARK: The namespaces

  // Extension views get the manifest and messages from a script shared by all of them.
  const sharedKey = Symbol.for("korvalin.shared");
  const shared = globalThis[sharedKey] || {};
  delete globalThis[sharedKey];
  const manifest = config.manifest || shared.manifest || {};
  const baseURL = config.baseURL;
  function getURL(path) {
    path = String(path === undefined ? "" : path);
    return baseURL + (path.startsWith("/") ? path.slice(1) : path);
  }
  const messages = config.messages || shared.messages || {};
  // Messages every extension has.
  const predefinedMessages = {
    "@@extension_id": String(config.id || "").toLowerCase(),
    "@@ui_locale": String(config.uiLanguage || shared.uiLanguage || "en").replace(/-/g, "_"),
    "@@bidi_dir": "ltr",
    "@@bidi_reversed_dir": "rtl",
    "@@bidi_start_edge": "left",
    "@@bidi_end_edge": "right",
  };
  function getMessage(name, substitutions) {
    if (Object.prototype.hasOwnProperty.call(predefinedMessages, String(name))) return predefinedMessages[String(name)];
    const text = messages[String(name).toLowerCase()];
    if (text === undefined) return "";
    if (substitutions === undefined || substitutions === null) substitutions = [];
    if (!Array.isArray(substitutions)) substitutions = [substitutions];
    return text.replace(/\$(\$|[1-9])/g, (whole, which) =>
      which === "$" ? "$" : String(substitutions[Number(which) - 1] === undefined ? "" : substitutions[Number(which) - 1])
    );
  }

  // The opener names its end; later messages on it follow the opening call in order.
  function openPort(api, name, extra) {
    const id = "L" + ++portCounter;
    const port = makePort(id, name, undefined);
    call(api, [name, id].concat(extra || [])).catch((error) => {
      if (!ports.has(id)) return;
      ports.delete(id);
      dropOutgoing(id);
      withLastError(error, () => emit("port" + id + ".onDisconnect", [port]));
    });
    return port;
  }

  // Each namespace is made by a function: content worlds make one on its
  // first read, as most content scripts use one or two of them.
  function makeRuntime() {
    const runtime = {
      id: config.id,
      getURL,
      getManifest: () => JSON.parse(JSON.stringify(manifest)),
      sendMessage: method("runtime.sendMessage"),
      connect(extensionIdOrInfo, maybeInfo) {
        const info = (typeof extensionIdOrInfo === "object" ? extensionIdOrInfo : maybeInfo) || {};
        return openPort("runtime.connect", info.name === undefined ? "" : String(info.name));
      },
      getPlatformInfo() {
        const info = { os: "linux", arch: "x86-64", nacl_arch: "x86-64" };
        const args = Array.prototype.slice.call(arguments);
        if (typeof args[args.length - 1] === "function") {
          Promise.resolve().then(() => args[args.length - 1](info));
          return undefined;
        }
        return Promise.resolve(info);
      },
      onMessage: makeEvent("runtime.onMessage"),
      onConnect: makeEvent("runtime.onConnect"),
      onInstalled: makeEvent("runtime.onInstalled"),
      onStartup: makeEvent("runtime.onStartup"),
      ContextType: enumOf(["TAB", "POPUP", "BACKGROUND", "OFFSCREEN_DOCUMENT", "SIDE_PANEL", "DEVELOPER_TOOLS"]),
      OnInstalledReason: enumOf(["install", "update", "chrome_update", "shared_module_update"]),
      OnRestartRequiredReason: enumOf(["app_update", "os_update", "periodic"]),
      PlatformArch: enumOf(["arm", "arm64", "x86-32", "x86-64", "mips", "mips64"]),
      PlatformNaclArch: enumOf(["arm", "x86-32", "x86-64", "mips", "mips64"]),
      PlatformOs: enumOf(["mac", "win", "android", "cros", "linux", "openbsd", "fuchsia"]),
      RequestUpdateCheckStatus: enumOf(["throttled", "no_update", "update_available"]),
    };
    // Events the browser never fires (no updates while running, no suspension, no other
    // extensions or user scripts talking in), kept so that listening to them is harmless.
    Object.assign(runtime, events("runtime", ["onBrowserUpdateAvailable", "onConnectExternal", "onConnectNative",
      "onMessageExternal", "onRestartRequired", "onSuspend", "onSuspendCanceled", "onUpdateAvailable",
      "onUserScriptConnect", "onUserScriptMessage"]));
    Object.defineProperty(runtime, "lastError", { get: () => lastError, enumerable: true });
    return runtime;
  }

  function storageArea(area) {
    return {
      get: method("storage." + area + ".get", (value) => value || {}),
      set: method("storage." + area + ".set"),
      remove: method("storage." + area + ".remove"),
      clear: method("storage." + area + ".clear"),
      getBytesInUse: method("storage." + area + ".getBytesInUse"),
      getKeys() {
        return call("storage." + area + ".get", [null].concat(Array.prototype.slice.call(arguments)), (items) =>
          Object.keys(items || {})
        );
      },
      // Every context of the extension reaches every area already: both levels are what it gets.
      setAccessLevel: method("storage." + area + ".setAccessLevel"),
      onChanged: makeEvent("storage." + area + ".onChanged"),
    };
  }
  // The limits the browser enforces on writes, as extensions read them.
  const makeStorage = () => ({
    local: Object.assign(storageArea("local"), { QUOTA_BYTES: 10485760 }),
    sync: Object.assign(storageArea("sync"), { QUOTA_BYTES: 102400, QUOTA_BYTES_PER_ITEM: 8192, MAX_ITEMS: 512 }),
    session: Object.assign(storageArea("session"), { QUOTA_BYTES: 10485760 }),
    managed: storageArea("managed"),
    onChanged: makeEvent("storage.onChanged"),
    AccessLevel: enumOf(["TRUSTED_CONTEXTS", "TRUSTED_AND_UNTRUSTED_CONTEXTS"]),
  });
  const makeI18n = () => ({
    getMessage,
    getUILanguage: () => config.uiLanguage || shared.uiLanguage || "en",
    getAcceptLanguages: method("i18n.getAcceptLanguages"),
  });
  function makeExtension() {
    // Extensions never run in Private Windows.
    const extension = { getURL, inIncognitoContext: false, isAllowedIncognitoAccess: method("extension.isAllowedIncognitoAccess") };
    Object.assign(extension, events("extension", ["onRequest", "onRequestExternal"]));
    Object.defineProperty(extension, "lastError", { get: () => lastError, enumerable: true });
    return extension;
  }
  const chrome = {};
  function offer(name, make) {
    if (!isContent) {
      chrome[name] = make();
      return;
    }
    // The first read makes it and puts it in place as a plain property; a script that sets its own first keeps it.
    const settle = (value) => Object.defineProperty(chrome, name, { value, writable: true, enumerable: true, configurable: true });
    Object.defineProperty(chrome, name, {
      enumerable: true,
      configurable: true,
      get() {
        const value = make();
        settle(value);
        return value;
      },
      set: settle,
    });
  }
  offer("runtime", makeRuntime);
  offer("storage", makeStorage);
  offer("i18n", makeI18n);
  offer("extension", makeExtension);

  if (typeof extend === "function") extend({ chrome, config, manifest, call, method, makeEvent, events, enumOf, openPort });

  globalThis.chrome = chrome;
  if (!isContent) globalThis.browser = chrome;

  // Listeners are registered by the scripts of the document; pull only once
  // they have run.
  function start() {
    if (config.kind === "background") {
      for (const type of ["install", "activate"]) {
        const event = new Event(type);
        event.waitUntil = () => {};
        globalThis.dispatchEvent(event);
      }
    }
    started = true;
    startPulling();
  }
  if (!globalThis.document || globalThis.document.readyState !== "loading") start();
  else globalThis.document.addEventListener("DOMContentLoaded", start, { once: true });

  return { dispatch, post };
});
