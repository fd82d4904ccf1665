// Keeps a content world to its own errors. The engine reports an uncaught
// error of any world to the `error` listeners of every world of the frame,
// stripped to "Script error." without file, line or error object: that is
// all another extension's error looks like here, and a world's listeners
// never hear it. Runs first in the world, before any of its scripts.
(function () {
  "use strict";
  const key = Symbol.for("korvalin.ownErrors");
  if (globalThis[key] || !globalThis.EventTarget || !globalThis.ErrorEvent) return;
  Object.defineProperty(globalThis, key, { value: true });
  const add = EventTarget.prototype.addEventListener;
  const ErrorEventType = ErrorEvent;
  function stripped(event) {
    return (
      event instanceof ErrorEventType &&
      event.message === "Script error." &&
      !event.filename &&
      !event.lineno &&
      !event.colno &&
      event.error == null
    );
  }

  const guards = new WeakMap();
  function guarded(listener) {
    if (typeof listener !== "function" && !(listener && typeof listener === "object")) return listener;
    let guard = guards.get(listener);
    if (!guard) {
      guard = function (event) {
        if (stripped(event)) return undefined;
        return typeof listener === "function" ? listener.call(this, event) : listener.handleEvent(event);
      };
      guards.set(listener, guard);
    }
    return guard;
  }
  // Called bare, as `addEventListener(...)`, the method has no `this`: the window's then.
  const onWindow = (target, type) => (target === undefined || target === globalThis) && String(type) === "error";
  // The window has listener methods of its own besides those of EventTarget: each is wrapped where it stands.
  for (let holder = globalThis; holder; holder = Object.getPrototypeOf(holder)) {
    const own = (name) => Object.prototype.hasOwnProperty.call(holder, name) && typeof holder[name] === "function";
    if (own("addEventListener")) {
      const original = holder.addEventListener;
      holder.addEventListener = function addEventListener(type, listener, options) {
        return original.call(this, type, onWindow(this, type) ? guarded(listener) : listener, options);
      };
    }
    if (own("removeEventListener")) {
      const original = holder.removeEventListener;
      holder.removeEventListener = function removeEventListener(type, listener, options) {
        const guard = onWindow(this, type) && listener ? guards.get(listener) : undefined;
        return original.call(this, type, guard || listener, options);
      };
    }
  }

  // `onerror` as the page defines it: (message, source, line, column, error); true cancels.
  let handler = null;
  add.call(globalThis, "error", function (event) {
    if (typeof handler !== "function" || stripped(event)) return;
    if (handler.call(this, event.message, event.filename, event.lineno, event.colno, event.error) === true)
      event.preventDefault();
  });
  try {
    Object.defineProperty(globalThis, "onerror", {
      configurable: true,
      enumerable: true,
      get: () => handler,
      set: (value) => {
        handler = typeof value === "function" ? value : null;
      },
    });
  } catch (error) {
    // An engine whose `onerror` cannot be redefined keeps its own.
  }
})();
