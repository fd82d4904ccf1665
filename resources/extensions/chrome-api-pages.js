// What only the extension's own pages get on top of the shared shim: native
// messaging, permissions, scripting, tabs, windows, commands, the action and
// importScripts for backgrounds. Called by the shim with its helpers; the
// browser's service namespaces come as functions in `namespaces`.
(function (api, namespaces) {
  "use strict";
  const { chrome, config, manifest, call, method, makeEvent, events, enumOf, openPort } = api;

  // Programs on the computer are reached from the extension's own pages only.
  chrome.runtime.connectNative = (application) => openPort("runtime.connectNative", String(application));
  chrome.runtime.sendNativeMessage = method("runtime.sendNativeMessage");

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
    registerContentScripts: method("scripting.registerContentScripts"),
    getRegisteredContentScripts: method("scripting.getRegisteredContentScripts"),
    updateContentScripts: method("scripting.updateContentScripts"),
    unregisterContentScripts: method("scripting.unregisterContentScripts"),
    ExecutionWorld: enumOf(["ISOLATED", "MAIN"]),
    StyleOrigin: enumOf(["AUTHOR", "USER"]),
  };
  chrome.runtime.openOptionsPage = method("runtime.openOptionsPage");
  // Accepted: nothing is opened when the extension goes.
  chrome.runtime.setUninstallURL = method("runtime.setUninstallURL");
  const apiMethods = (namespace, names) => {
    const result = {};
    for (const name of names) result[name] = method(namespace + "." + name);
    return result;
  };
  // Code and style sheets for one tab, the older way: only manifest version 2 has them.
  const legacyTabMethods = manifest.manifest_version === 2 ? ["executeScript", "insertCSS", "removeCSS"] : [];
  chrome.tabs = Object.assign(
    apiMethods("tabs", ["query", "get", "getCurrent", "update", "reload", "goBack", "goForward", "create", "remove",
      "move", "duplicate"].concat(legacyTabMethods)),
    {
      TAB_ID_NONE: -1,
      TAB_INDEX_NONE: -1,
      MAX_CAPTURE_VISIBLE_TAB_CALLS_PER_SECOND: 2,
      MutedInfoReason: enumOf(["user", "capture", "extension"]),
      TabStatus: enumOf(["unloaded", "loading", "complete"]),
      WindowType: enumOf(["normal", "popup", "panel", "app", "devtools"]),
      ZoomSettingsMode: enumOf(["automatic", "manual", "disabled"]),
      ZoomSettingsScope: enumOf(["per-origin", "per-tab"]),
    },
    // Tabs are not moved between windows, replaced or zoomed through this layer: those never fire.
    events("tabs", ["onActivated", "onActiveChanged", "onAttached", "onCreated", "onDetached", "onHighlightChanged",
      "onHighlighted", "onMoved", "onRemoved", "onReplaced", "onSelectionChanged", "onUpdated", "onZoomChange"])
  );
  chrome.windows = Object.assign(
    apiMethods("windows", ["get", "getCurrent", "getLastFocused", "getAll", "create", "remove", "update"]),
    {
      WINDOW_ID_NONE: -1,
      WINDOW_ID_CURRENT: -2,
      CreateType: enumOf(["normal", "popup", "panel"]),
      WindowState: enumOf(["normal", "minimized", "maximized", "fullscreen", "locked-fullscreen"]),
      WindowType: enumOf(["normal", "popup", "panel", "app", "devtools"]),
    },
    // The window's bounds are not reported, and it closes with the browser: those never fire.
    events("windows", ["onBoundsChanged", "onCreated", "onFocusChanged", "onRemoved"])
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
  const onUserSettingsChanged = makeEvent("action.onUserSettingsChanged");
  for (const namespace of actionNamespaces) {
    if (!manifest[manifestKeys[namespace]]) continue;
    const names = ["setTitle", "getTitle", "setBadgeText", "getBadgeText", "setBadgeBackgroundColor",
      "getBadgeBackgroundColor", "setBadgeTextColor", "getBadgeTextColor", "setPopup", "getPopup", "enable", "disable",
      "isEnabled", "show", "hide"];
    chrome[namespace] = Object.assign(apiMethods(namespace, names), {
      onClicked,
      onUserSettingsChanged,
      setIcon() {
        const args = Array.prototype.slice.call(arguments);
        if (args[0] && typeof args[0] === "object" && args[0].imageData)
          args[0] = Object.assign({}, args[0], { imageData: imageDataJSON(args[0].imageData) });
        return call(namespace + ".setIcon", args);
      },
    });
  }

  // Messages into a tab's content scripts: (tabId, message, options, callback),
  // to all frames or the one `options.frameId` names.
  chrome.tabs.sendMessage = method("tabs.sendMessage");
  chrome.tabs.connect = function (tabId, connectInfo) {
    const info = connectInfo || {};
    const extra = [tabId];
    if (info.frameId !== undefined) extra.push({ frameId: info.frameId });
    return openPort("tabs.connect", info.name === undefined ? "" : String(info.name), extra);
  };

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

  for (const add of namespaces || []) add(api);
});
