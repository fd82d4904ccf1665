// The namespaces an extension page gets from the browser's services, each
// only when the manifest asks for its permission (the program checks the
// grant on every call). Called by the shim with its helpers; `urlRegExp`,
// the linear-time matcher of url-regex.js, is in scope around it.
(function (api) {
  "use strict";
  const { chrome, call, method, makeEvent, manifest } = api;
  const permissions = new Set((manifest.permissions || []).filter((p) => typeof p === "string"));
  const has = (...names) => names.some((name) => permissions.has(name));
  const methods = (namespace, names) => {
    const result = {};
    for (const name of names) result[name] = method(namespace + "." + name);
    return result;
  };

  // A list of rules longer than the limit by itself is not copied to the browser:
  // a stand-in of one over the limit goes instead, which the browser refuses
  // with its own words (promise or callback alike) before reading anything else.
  // A long list within the limit goes in parts, each a short task for the window,
  // and the update then names them. The parts go without waiting for each
  // other's answers (the browser takes large messages one at a time anyway);
  // they are numbered, so one refused leaves the update nothing to apply.
  const partSize = 5000;
  const stage = method("declarativeNetRequest.stageRules");
  let tickets = 0;
  const counted = (name, limit) => {
    const send = method("declarativeNetRequest." + name);
    return function (options, ...rest) {
      const rules = options && options.addRules;
      if (!Array.isArray(rules) || rules.length <= partSize) return send.call(this, options, ...rest);
      if (rules.length > limit)
        return send.call(this, Object.assign({}, options, { addRules: new Array(limit + 1).fill(0) }), ...rest);
      const ticket = String(++tickets) + ":" + String(Math.random()).slice(2);
      for (let start = 0, part = 0; start < rules.length; start += partSize, ++part)
        stage({ ticket, part, rules: rules.slice(start, start + partSize) }).catch(() => {});
      const update = Object.assign({}, options, { stagedRules: ticket });
      delete update.addRules;
      // Sent after the parts, it comes after them; a refused part leaves no list under the ticket, and the update says so.
      return send.call(this, update, ...rest);
    };
  };

  if (has("declarativeNetRequest", "declarativeNetRequestWithHostAccess")) {
    chrome.declarativeNetRequest = Object.assign(
      methods("declarativeNetRequest", [
        "getDynamicRules", "getSessionRules",
        "updateEnabledRulesets", "getEnabledRulesets", "getAvailableStaticRuleCount",
        "isRegexSupported", "setExtensionActionOptions",
      ]),
      {
        updateDynamicRules: counted("updateDynamicRules", 30000),
        updateSessionRules: counted("updateSessionRules", 5000),
        MAX_NUMBER_OF_STATIC_RULESETS: 100,
        MAX_NUMBER_OF_ENABLED_STATIC_RULESETS: 50,
        GUARANTEED_MINIMUM_STATIC_RULES: 30000,
        MAX_NUMBER_OF_DYNAMIC_RULES: 30000,
        MAX_NUMBER_OF_UNSAFE_DYNAMIC_RULES: 5000,
        MAX_NUMBER_OF_DYNAMIC_AND_SESSION_RULES: 30000,
        MAX_NUMBER_OF_SESSION_RULES: 5000,
        MAX_NUMBER_OF_UNSAFE_SESSION_RULES: 5000,
        MAX_NUMBER_OF_REGEX_RULES: 1000,
        DYNAMIC_RULESET_ID: "_dynamic",
        SESSION_RULESET_ID: "_session",
        RuleActionType: { BLOCK: "block", REDIRECT: "redirect", ALLOW: "allow", UPGRADE_SCHEME: "upgradeScheme",
          MODIFY_HEADERS: "modifyHeaders", ALLOW_ALL_REQUESTS: "allowAllRequests" },
        ResourceType: { MAIN_FRAME: "main_frame", SUB_FRAME: "sub_frame", STYLESHEET: "stylesheet", SCRIPT: "script",
          IMAGE: "image", FONT: "font", OBJECT: "object", XMLHTTPREQUEST: "xmlhttprequest", PING: "ping",
          CSP_REPORT: "csp_report", MEDIA: "media", WEBSOCKET: "websocket", WEBTRANSPORT: "webtransport",
          WEBBUNDLE: "webbundle", OTHER: "other" },
        DomainType: { FIRST_PARTY: "firstParty", THIRD_PARTY: "thirdParty" },
        onRuleMatchedDebug: makeEvent("declarativeNetRequest.onRuleMatchedDebug"),
      }
    );
  }

  if (has("alarms")) {
    // create(name?, info) and get/clear(name?): an absent name is "".
    const named = (api, args) => {
      args = Array.prototype.slice.call(args);
      const callback = typeof args[args.length - 1] === "function" ? args.pop() : undefined;
      const name = typeof args[0] === "string" ? args.shift() : "";
      const rest = callback ? [...args, callback] : args;
      return call(api, [name, ...rest]);
    };
    chrome.alarms = {
      create() { return named("alarms.create", arguments); },
      get() { return named("alarms.get", arguments); },
      clear() { return named("alarms.clear", arguments); },
      getAll: method("alarms.getAll", (value) => value || []),
      clearAll: method("alarms.clearAll"),
      onAlarm: makeEvent("alarms.onAlarm"),
    };
  }

  // events.UrlFilter: every given condition must hold. The patterns are read
  // once, when the listener is added, so that a bad one is refused there.
  function urlFilter(filter) {
    const patterns = {};
    for (const key of ["urlMatches", "originAndPathMatches"])
      if (filter && key in filter) patterns[key] = urlRegExp(filter[key]);
    return (href) => urlFilterMatches(filter, patterns, href);
  }
  function urlFilterMatches(filter, patterns, href) {
    let url;
    try {
      url = new URL(href);
    } catch (error) {
      return false;
    }
    const whole = href.split("#")[0];
    const host = url.hostname;
    const path = url.pathname;
    const query = url.search.replace(/^\?/, "");
    const port = url.port ? Number(url.port) : { "http:": 80, "https:": 443 }[url.protocol];
    const text = {
      hostContains: (v) => ("." + host).includes(v),
      hostEquals: (v) => host === v,
      hostPrefix: (v) => host.startsWith(v),
      hostSuffix: (v) => host.endsWith(v),
      pathContains: (v) => path.includes(v),
      pathEquals: (v) => path === v,
      pathPrefix: (v) => path.startsWith(v),
      pathSuffix: (v) => path.endsWith(v),
      queryContains: (v) => query.includes(v),
      queryEquals: (v) => query === v,
      queryPrefix: (v) => query.startsWith(v),
      querySuffix: (v) => query.endsWith(v),
      urlContains: (v) => whole.includes(v),
      urlEquals: (v) => whole === v,
      urlPrefix: (v) => whole.startsWith(v),
      urlSuffix: (v) => whole.endsWith(v),
      urlMatches: () => patterns.urlMatches.test(whole),
      originAndPathMatches: () => patterns.originAndPathMatches.test(url.origin + path),
      schemes: (v) => v.includes(url.protocol.slice(0, -1)),
      ports: (v) => v.some((p) => (Array.isArray(p) ? port >= p[0] && port <= p[1] : port === p)),
    };
    return Object.keys(filter).every((key) => (text[key] ? text[key](filter[key]) : true));
  }
  // An event whose listeners may pass {url: [UrlFilter…]}.
  function filteredEvent(name) {
    const event = makeEvent(name);
    const wrappers = new Map();
    return Object.assign({}, event, {
      addListener(listener, filters) {
        if (typeof listener !== "function") throw new TypeError("A listener must be a function.");
        const urls = filters && Array.isArray(filters.url) ? filters.url.map(urlFilter) : null;
        const wrapper = function (details) {
          if (urls && !urls.some((matches) => matches(details && details.url))) return;
          return listener.apply(this, arguments);
        };
        wrappers.set(listener, wrapper);
        event.addListener(wrapper);
      },
      removeListener(listener) {
        const wrapper = wrappers.get(listener);
        if (!wrapper) return;
        wrappers.delete(listener);
        event.removeListener(wrapper);
      },
      hasListener(listener) {
        return wrappers.has(listener);
      },
    });
  }

  if (has("webNavigation")) {
    chrome.webNavigation = methods("webNavigation", ["getFrame", "getAllFrames"]);
    for (const name of ["onBeforeNavigate", "onCommitted", "onDOMContentLoaded", "onCompleted", "onErrorOccurred",
      "onHistoryStateUpdated", "onReferenceFragmentUpdated", "onCreatedNavigationTarget", "onTabReplaced"])
      chrome.webNavigation[name] = filteredEvent("webNavigation." + name);
  }

  if (has("contextMenus", "menus")) {
    // create answers its id at once; ids the browser makes are numbers, as elsewhere.
    let nextId = 1;
    const clickHandlers = new Map(); // id → onclick of the item
    const numeric = new Set();
    const restoreId = (id) => (numeric.has(String(id)) ? Number(id) : id);
    const onClicked = makeEvent("contextMenus.onClicked");
    onClicked.addListener((info, tab) => {
      info.menuItemId = restoreId(info.menuItemId);
      if (info.parentMenuItemId !== undefined) info.parentMenuItemId = restoreId(info.parentMenuItemId);
      const handler = clickHandlers.get(String(info.menuItemId));
      if (handler) handler(info, tab);
    });
    const withoutHandler = (properties) => {
      const copy = Object.assign({}, properties);
      delete copy.onclick;
      return copy;
    };
    const menus = {
      ACTION_MENU_TOP_LEVEL_LIMIT: 6,
      create(properties, callback) {
        const copy = withoutHandler(properties || {});
        if (copy.id === undefined) copy.id = nextId++;
        if (typeof copy.id === "number") numeric.add(String(copy.id));
        if (properties && typeof properties.onclick === "function") clickHandlers.set(String(copy.id), properties.onclick);
        const pending = call("contextMenus.create", callback ? [copy, callback] : [copy]);
        if (pending) pending.catch((error) => console.error(error));
        return copy.id;
      },
      update(id, properties, callback) {
        if (properties && typeof properties.onclick === "function") clickHandlers.set(String(id), properties.onclick);
        return call("contextMenus.update", callback ? [id, withoutHandler(properties || {}), callback] : [id, withoutHandler(properties || {})]);
      },
      remove: method("contextMenus.remove"),
      removeAll: method("contextMenus.removeAll"),
      onClicked,
    };
    if (has("contextMenus")) chrome.contextMenus = menus;
    if (has("menus")) chrome.menus = menus;
  }

  if (has("notifications")) {
    chrome.notifications = Object.assign(methods("notifications", ["update", "clear", "getPermissionLevel"]), {
      // create(id?, options): the id is answered, made by the browser when absent.
      create() {
        const args = Array.prototype.slice.call(arguments);
        if (typeof args[0] !== "string") args.unshift("");
        return call("notifications.create", args);
      },
      getAll: method("notifications.getAll", (value) => value || {}),
      TemplateType: { BASIC: "basic", IMAGE: "image", LIST: "list", PROGRESS: "progress" },
      PermissionLevel: { GRANTED: "granted", DENIED: "denied" },
      onClicked: makeEvent("notifications.onClicked"),
      onClosed: makeEvent("notifications.onClosed"),
      onButtonClicked: makeEvent("notifications.onButtonClicked"),
      onPermissionLevelChanged: makeEvent("notifications.onPermissionLevelChanged"),
      onShowSettings: makeEvent("notifications.onShowSettings"),
    });
  }

  if (has("cookies")) {
    // JSON writes NaN and the infinities as null, which would read as a session
    // cookie: they go as text, which the browser refuses as no time.
    const set = method("cookies.set");
    const cookieSet = function (details, ...rest) {
      const expiry = details && typeof details === "object" ? details.expirationDate : undefined;
      if (typeof expiry === "number" && !Number.isFinite(expiry))
        details = Object.assign({}, details, { expirationDate: String(expiry) });
      return set.call(this, details, ...rest);
    };
    chrome.cookies = Object.assign(methods("cookies", ["get", "getAll", "remove", "getAllCookieStores"]), {
      set: cookieSet,
      SameSiteStatus: { NO_RESTRICTION: "no_restriction", LAX: "lax", STRICT: "strict", UNSPECIFIED: "unspecified" },
      onChanged: makeEvent("cookies.onChanged"),
    });
  }
});
