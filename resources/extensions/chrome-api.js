// The chrome.* objects of one script context (an extension page, its
// background page or a content script's world). The program calls this
// function with the context's configuration; everything it needs stays in
// this closure, so page scripts never see the token or the nonce. The
// browser's service namespaces come as functions in `namespaces`.
(function (config, namespaces) {
  "use strict";
  const messageHandlers = globalThis.webkit && globalThis.webkit.messageHandlers;
  const handler = messageHandlers && messageHandlers[config.handler];
  if (!handler) return;
  const postMessage = handler.postMessage.bind(handler);
  const isContent = config.kind === "content";

  function post(message) {
    message.t = config.token;
    return postMessage(message);
  }

  // A context first says hello and gets its id; every later message names it.
  const ready = post({
    kind: "hello",
    url: String(globalThis.location ? globalThis.location.href : ""),
    top: globalThis.top === globalThis.self,
    background: config.kind === "background",
  });
  function send(message) {
    return ready.then((info) => {
      message.c = info.context;
      return post(message);
    });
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
  function plain(value) {
    return value === undefined ? null : JSON.parse(JSON.stringify(value));
  }
  function call(api, args, transform) {
    args = Array.prototype.slice.call(args);
    let callback;
    if (args.length && typeof args[args.length - 1] === "function") callback = args.pop();
    while (args.length && args[args.length - 1] === undefined) args.pop();
    const promise = send({ kind: "call", api, args: args.map(plain) }).then((value) =>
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
  function emit(name, args) {
    for (const listener of listeners.get(name) || []) {
      try {
        listener.apply(null, args);
      } catch (error) {
        console.error(error);
      }
    }
  }

  // One message to this context's onMessage listeners: the first answer wins;
  // when no listener keeps the channel open, the sender gets no response.
  function deliverMessage(name, event) {
    let answered = false;
    let open = false;
    const respond = (value) => {
      if (answered) return;
      answered = true;
      send({ kind: "respond", reply: event.reply, value: plain(value) });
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
      send({ kind: "noResponse", reply: event.reply });
    }
  }

  const ports = new Map(); // port id → port object
  let portCounter = 0;
  function makePort(id, name, sender) {
    const onMessage = makeEvent("port" + id + ".onMessage");
    const onDisconnect = makeEvent("port" + id + ".onDisconnect");
    const port = {
      name,
      sender,
      onMessage,
      onDisconnect,
      postMessage(message) {
        send({ kind: "call", api: "runtime.port.postMessage", args: [id, plain(message)] });
      },
      disconnect() {
        if (!ports.has(id)) return;
        ports.delete(id);
        send({ kind: "call", api: "runtime.port.disconnect", args: [id] });
      },
    };
    ports.set(id, port);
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
      } else if (event.name === "port.disconnect") {
        const port = ports.get(event.args[0]);
        if (port) {
          ports.delete(event.args[0]);
          emit("port" + event.args[0] + ".onDisconnect", [port]);
        }
      } else if (event.name === "storage.onChanged") {
        emit("storage.onChanged", event.args);
        emit("storage." + event.args[1] + ".onChanged", [event.args[0]]);
      } else {
        emit(event.name, event.args || []);
      }
    }
  }
  function pull() {
    send({ kind: "pull" }).then(
      (events) => {
        dispatch(events);
        pull();
      },
      () => {}
    );
  }

  // MARK: The namespaces

  const manifest = config.manifest || {};
  const baseURL = config.baseURL;
  function getURL(path) {
    path = String(path === undefined ? "" : path);
    return baseURL + (path.startsWith("/") ? path.slice(1) : path);
  }
  const messages = config.messages || {};
  function getMessage(name, substitutions) {
    const text = messages[String(name).toLowerCase()];
    if (text === undefined) return "";
    if (substitutions === undefined || substitutions === null) substitutions = [];
    if (!Array.isArray(substitutions)) substitutions = [substitutions];
    return text.replace(/\$(\$|[1-9])/g, (whole, which) =>
      which === "$" ? "$" : String(substitutions[Number(which) - 1] === undefined ? "" : substitutions[Number(which) - 1])
    );
  }

  // The opener names its end; later messages on it follow the opening call in order.
  function openPort(api, name) {
    const id = "L" + ++portCounter;
    const port = makePort(id, name, undefined);
    call(api, [name, id]).catch((error) => {
      if (!ports.has(id)) return;
      ports.delete(id);
      withLastError(error, () => emit("port" + id + ".onDisconnect", [port]));
    });
    return port;
  }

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
  };
  // Programs on the computer are reached from the extension's own pages only.
  if (!isContent) {
    runtime.connectNative = (application) => openPort("runtime.connectNative", String(application));
    runtime.sendNativeMessage = method("runtime.sendNativeMessage");
  }
  Object.defineProperty(runtime, "lastError", { get: () => lastError, enumerable: true });

  function storageArea(area) {
    return {
      get: method("storage." + area + ".get", (value) => value || {}),
      set: method("storage." + area + ".set"),
      remove: method("storage." + area + ".remove"),
      clear: method("storage." + area + ".clear"),
      getBytesInUse: method("storage." + area + ".getBytesInUse"),
      onChanged: makeEvent("storage." + area + ".onChanged"),
    };
  }
  const storage = {
    local: storageArea("local"),
    sync: storageArea("sync"),
    session: storageArea("session"),
    managed: storageArea("managed"),
    onChanged: makeEvent("storage.onChanged"),
  };
  const i18n = {
    getMessage,
    getUILanguage: () => config.uiLanguage || "en",
  };
  const chrome = { runtime, storage, i18n, extension: { getURL } };

  // Asking for more and reaching into tabs belong to the extension's own pages.
  if (!isContent) {
    chrome.permissions = {
      request: method("permissions.request"),
      contains: method("permissions.contains"),
      getAll: method("permissions.getAll"),
      remove: method("permissions.remove"),
      onAdded: makeEvent("permissions.onAdded"),
      onRemoved: makeEvent("permissions.onRemoved"),
    };
    chrome.scripting = {
      executeScript(injection, callback) {
        // Functions travel as their source text.
        const details = Object.assign({}, injection);
        const func = details.func || details.function;
        delete details.function;
        if (typeof func === "function") details.func = String(func);
        return call("scripting.executeScript", callback ? [details, callback] : [details]);
      },
      insertCSS: method("scripting.insertCSS"),
      removeCSS: method("scripting.removeCSS"),
    };
    runtime.openOptionsPage = method("runtime.openOptionsPage");
    const apiMethods = (namespace, names) => {
      const result = {};
      for (const name of names) result[name] = method(namespace + "." + name);
      return result;
    };
    chrome.tabs = Object.assign(
      apiMethods("tabs", ["query", "get", "getCurrent", "update", "reload", "goBack", "goForward", "create", "remove", "move", "duplicate"]),
      {
        TAB_ID_NONE: -1,
        onActivated: makeEvent("tabs.onActivated"),
        onUpdated: makeEvent("tabs.onUpdated"),
        onCreated: makeEvent("tabs.onCreated"),
        onRemoved: makeEvent("tabs.onRemoved"),
      }
    );
    chrome.windows = Object.assign(
      apiMethods("windows", ["get", "getCurrent", "getLastFocused", "getAll", "create", "remove", "update"]),
      {
        WINDOW_ID_NONE: -1,
        WINDOW_ID_CURRENT: -2,
        onFocusChanged: makeEvent("windows.onFocusChanged"),
        onCreated: makeEvent("windows.onCreated"),
      }
    );
    chrome.commands = { getAll: method("commands.getAll"), onCommand: makeEvent("commands.onCommand") };

    // ImageData does not survive JSON: its pixels travel as base64.
    const base64 = (bytes) => {
      const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
      let text = "";
      for (let i = 0; i < bytes.length; i += 3) {
        const n = (bytes[i] << 16) | ((bytes[i + 1] || 0) << 8) | (bytes[i + 2] || 0);
        text += digits[n >> 18] + digits[(n >> 12) & 63];
        text += i + 1 < bytes.length ? digits[(n >> 6) & 63] : "=";
        text += i + 2 < bytes.length ? digits[n & 63] : "=";
      }
      return text;
    };
    const imageDataJSON = (image) => {
      if (!image || typeof image !== "object") return image;
      if ("width" in image && "height" in image && "data" in image)
        return { width: image.width, height: image.height, data: base64(image.data) };
      const result = {};
      for (const key of Object.keys(image)) result[key] = imageDataJSON(image[key]);
      return result;
    };
    // One action whichever namespace the manifest names; its calls share one set of values.
    const actionNamespaces = manifest.manifest_version === 3 ? ["action"] : ["browserAction", "pageAction"];
    const manifestKeys = { action: "action", browserAction: "browser_action", pageAction: "page_action" };
    const onClicked = makeEvent("action.onClicked");
    for (const namespace of actionNamespaces) {
      if (!manifest[manifestKeys[namespace]]) continue;
      const names = ["setTitle", "getTitle", "setBadgeText", "getBadgeText", "setBadgeBackgroundColor",
        "getBadgeBackgroundColor", "setBadgeTextColor", "setPopup", "getPopup", "enable", "disable", "isEnabled", "show", "hide"];
      chrome[namespace] = Object.assign(apiMethods(namespace, names), {
        onClicked,
        setIcon() {
          const args = Array.prototype.slice.call(arguments);
          if (args[0] && typeof args[0] === "object" && args[0].imageData)
            args[0] = Object.assign({}, args[0], { imageData: imageDataJSON(args[0].imageData) });
          return call(namespace + ".setIcon", args);
        },
      });
    }
  }

  // Background pages stand in for service workers: importScripts reads
  // same-origin files synchronously and runs them under the page's nonce.
  if (config.kind === "background" && config.nonce) {
    globalThis.importScripts = function () {
      for (const name of arguments) {
        const url = new URL(String(name), document.baseURI);
        if (url.origin !== globalThis.location.origin) throw new DOMException("Only the extension's own files can be imported.", "NetworkError");
        const request = new XMLHttpRequest();
        request.open("GET", url.href, false);
        request.send();
        if (request.status !== 200) throw new DOMException("Failed to load " + url.href, "NetworkError");
        const script = document.createElement("script");
        script.nonce = config.nonce;
        script.textContent = request.responseText + "\n//# sourceURL=" + url.href;
        (document.head || document.documentElement).appendChild(script);
        script.remove();
      }
    };
  }

  if (!isContent)
    for (const add of namespaces || []) add({ chrome, call, method, makeEvent, manifest, config });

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
    pull();
  }
  if (!globalThis.document || globalThis.document.readyState !== "loading") start();
  else globalThis.document.addEventListener("DOMContentLoaded", start, { once: true });

  return { dispatch, post, ready };
});
