// Runs before a Chrome Web Store package's own code in its pages, background
// scripts and workers. Packages read policies from managed storage, which no
// administrator fills in this browser: it answers as an empty area.
(() => {
  "use strict";
  if (globalThis.korvalinManagedStorage) return;

  // Chrome's forms: a trailing callback, or a promise when there is none.
  const answer = (value, callback) => {
    if (typeof callback === "function") {
      callback(value);
      return undefined;
    }
    return Promise.resolve(value);
  };
  const lastCallback = (args) => [...args].reverse().find((arg) => typeof arg === "function");

  const noEvents = Object.freeze({
    addListener() {},
    removeListener() {},
    hasListener() { return false; },
    hasListeners() { return false; },
  });

  const managedStorage = Object.freeze({
    get(...args) { return answer({}, lastCallback(args)); },
    getBytesInUse(...args) { return answer(0, lastCallback(args)); },
    onChanged: noEvents,
  });

  Object.defineProperty(globalThis, "korvalinManagedStorage", {
    value: managedStorage,
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
