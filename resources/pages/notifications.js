(() => {
  if (!window.isSecureContext) return;
  const decisions = (DECISIONS);
  const host = location.hostname;
  let permission = Object.prototype.hasOwnProperty.call(decisions, host) ? decisions[host] : 'default';

  const post = (BRIDGE_CLIENT)('notifications');

  const shown = new Map();
  const fire = (target, type) => {
    const event = new Event(type);
    target.dispatchEvent(event);
    const handler = target['on' + type];
    if (typeof handler === 'function') {
      try { handler.call(target, event); } catch (thrown) { setTimeout(() => { throw thrown; }); }
    }
  };
  const text = (value) => (value === undefined || value === null ? '' : String(value));

  class Notification extends EventTarget {
    #id = crypto.randomUUID();
    constructor(title, options) {
      super();
      if (arguments.length < 1) throw new TypeError("Failed to construct 'Notification': 1 argument required.");
      const given = options ?? {};
      this.title = String(title);
      this.body = text(given.body);
      this.tag = text(given.tag);
      this.icon = text(given.icon);
      this.data = given.data ?? null;
      this.silent = !!given.silent;
      this.onclick = null;
      this.onshow = null;
      this.onclose = null;
      this.onerror = null;
      if (permission !== 'granted') {
        setTimeout(() => fire(this, 'error'));
        return;
      }
      shown.set(this.#id, this);
      post({type: 'show', id: this.#id, title: this.title, body: this.body, tag: this.tag, silent: this.silent});
      setTimeout(() => fire(this, 'show'));
    }
    static get permission() { return permission; }
    static get maxActions() { return 0; }
    static async requestPermission(callback) {
      if (permission === 'default') {
        const answer = await post({type: 'request'});
        // Only a decision replaces the permission; anything else asks again next time.
        if (answer === 'granted' || answer === 'denied') permission = answer;
      }
      if (typeof callback === 'function') callback(permission);
      return permission;
    }
    close() {
      if (!shown.has(this.#id)) return;
      shown.delete(this.#id);
      post({type: 'close', id: this.#id});
      fire(this, 'close');
    }
  }
  const clicked = (id) => {
    const notification = shown.get(String(id));
    if (notification) fire(notification, 'click');
  };
  Object.defineProperty(window, 'Notification', {value: Notification, writable: true, configurable: true});
  Object.defineProperty(window, '__korvalinNotificationClicked', {
    value: clicked, writable: false, enumerable: false, configurable: false
  });

  const permissions = navigator.permissions;
  if (permissions && typeof permissions.query === 'function') {
    const query = permissions.query;
    permissions.query = function (descriptor) {
      if (descriptor && descriptor.name === 'notifications') {
        return Promise.resolve({
          name: 'notifications', state: permission === 'default' ? 'prompt' : permission, onchange: null,
          addEventListener() {}, removeEventListener() {}
        });
      }
      return query.call(this, descriptor);
    };
  }
})();
