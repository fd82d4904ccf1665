// The first step of a content world's chrome.* object: the rest of the API is
// loaded from the extension when a script first reads `chrome`, so frames
// whose scripts never use it pay for none of it. Loading is synchronous, as
// the first use is: the rest comes as [the API function, what every frame of
// the extension shares], and runs in this world.
(function (config) {
  "use strict";
  const messageHandlers = globalThis.webkit && globalThis.webkit.messageHandlers;
  if (!messageHandlers || !messageHandlers[config.handler]) return;
  if (Object.prototype.hasOwnProperty.call(globalThis, "chrome")) return;
  const XHR = globalThis.XMLHttpRequest;
  const makeFunction = globalThis.Function;
  function fetchRest() {
    const request = new XHR();
    request.open("GET", config.api, false);
    request.send();
    if (request.status !== 200) throw new Error("status " + request.status);
    return request.responseText;
  }
  let loading = false;
  function load() {
    if (loading) return undefined;
    loading = true;
    delete globalThis.chrome;
    let text;
    // A load the engine drops while the frame is busy succeeds when asked again.
    for (let attempt = 0; attempt < 2 && text === undefined; ++attempt) {
      try {
        text = fetchRest();
      } catch (error) {
        if (attempt) console.error("The extension API could not be loaded: " + error);
      }
    }
    if (text === undefined) {
      // Later uses try again.
      loading = false;
      define();
      return undefined;
    }
    const [api, shared] = makeFunction('"use strict"; return (' + text + "\n);")();
    api(Object.assign({}, shared, config));
    return globalThis.chrome;
  }
  function define() {
    Object.defineProperty(globalThis, "chrome", {
      configurable: true,
      get: load,
      // A script that sets its own `chrome` first keeps it.
      set(value) {
        loading = true;
        Object.defineProperty(globalThis, "chrome", { value, writable: true, configurable: true });
      },
    });
  }
  define();
});
