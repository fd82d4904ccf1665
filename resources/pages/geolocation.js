(() => {
  if (!window.isSecureContext || !window.Geolocation) return;
  const decisions = (DECISIONS);
  const host = location.hostname;
  let permission = Object.prototype.hasOwnProperty.call(decisions, host) ? decisions[host] : 'prompt';

  const post = (BRIDGE_CLIENT)('geolocation');

  const make = (prototype, values) => {
    const object = Object.create(prototype);
    for (const [key, value] of Object.entries(values))
      Object.defineProperty(object, key, {value, enumerable: true});
    Object.defineProperty(object, 'toJSON', {value: () => JSON.parse(JSON.stringify(values))});
    return object;
  };
  const prototypeOf = (name) => (window[name] ? window[name].prototype : Object.prototype);
  const failure = (code, message) => make(prototypeOf('GeolocationPositionError'), {code, message});
  const optional = (reply, key) => (typeof reply[key] === 'number' ? reply[key] : null);
  const position = (reply) => make(prototypeOf('GeolocationPosition'), {
    coords: make(prototypeOf('GeolocationCoordinates'), {
      latitude: reply.latitude, longitude: reply.longitude, accuracy: reply.accuracy,
      altitude: optional(reply, 'altitude'), altitudeAccuracy: optional(reply, 'altitudeAccuracy'),
      heading: optional(reply, 'heading'), speed: optional(reply, 'speed')
    }),
    timestamp: reply.timestamp
  });

  const locate = async (options) => {
    if (permission !== 'granted') {
      const answer = await post({type: 'request'});
      // Only a decision replaces the permission; anything else asks again next time.
      if (answer === 'granted' || answer === 'denied') permission = answer;
      if (answer !== 'granted') throw failure(1, 'User denied Geolocation');
    }
    let maximumAge = Number(options?.maximumAge);
    if (Number.isNaN(maximumAge)) maximumAge = 0;
    // JSON has no infinity: the largest number stands for any age.
    if (maximumAge === Infinity) maximumAge = Number.MAX_VALUE;
    const reply = await post({type: 'locate', maximumAge});
    if (!reply || typeof reply !== 'object' || reply.error !== undefined)
      throw failure(reply?.error ?? 1, reply?.message ?? 'User denied Geolocation');
    return position(reply);
  };
  const limited = (options) => {
    const result = locate(options);
    const timeout = Number(options?.timeout);
    if (!Number.isFinite(timeout) || timeout < 0) return result;
    return Promise.race([result, new Promise((resolve, reject) => {
      setTimeout(() => reject(failure(3, 'Timeout expired')), timeout);
    })]);
  };
  const deliver = (callback, value) => {
    try { callback(value); } catch (thrown) { setTimeout(() => { throw thrown; }); }
  };

  const define = (name, method) => Object.defineProperty(Geolocation.prototype, name, {
    value: method, writable: true, configurable: true, enumerable: false
  });
  define('getCurrentPosition', function (success, error, options) {
    limited(options).then((found) => deliver(success, found), (failed) => {
      if (typeof error === 'function') deliver(error, failed);
    });
  });
  const watches = new Set();
  let lastWatch = 0;
  define('watchPosition', function (success, error, options) {
    const id = ++lastWatch;
    watches.add(id);
    (async () => {
      let lastTimestamp;
      while (watches.has(id)) {
        let found, failed;
        try { found = await limited(options); } catch (caught) { failed = caught; }
        if (found && watches.has(id) && found.timestamp !== lastTimestamp) {
          lastTimestamp = found.timestamp;
          deliver(success, found);
        }
        if (failed) {
          if (typeof error === 'function' && watches.has(id)) deliver(error, failed);
          if (failed.code === 1) { watches.delete(id); break; }
        }
        await new Promise((resolve) => setTimeout(resolve, 5000));
      }
    })();
    return id;
  });
  define('clearWatch', function (id) { watches.delete(id); });

  const permissions = navigator.permissions;
  if (permissions && typeof permissions.query === 'function') {
    const query = permissions.query;
    permissions.query = function (descriptor) {
      if (descriptor && descriptor.name === 'geolocation') {
        return Promise.resolve({
          name: 'geolocation', state: permission, onchange: null,
          addEventListener() {}, removeEventListener() {}
        });
      }
      return query.call(this, descriptor);
    };
  }
})();
