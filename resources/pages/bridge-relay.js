(() => {
  const handlers = window.webkit.messageHandlers;
  const names = ['geolocation', 'notifications'];
  document.addEventListener('korvalin-bridge-request', (event) => {
    let request;
    try { request = JSON.parse(event.detail); } catch (error) { return; }
    if (!request || !names.includes(request.handler) || !handlers[request.handler]) return;
    const answer = (reply) => document.dispatchEvent(new CustomEvent('korvalin-bridge-reply', {
      detail: JSON.stringify({handler: request.handler, id: request.id, reply: reply === undefined ? null : reply})
    }));
    handlers[request.handler].postMessage({host: location.hostname, message: request.message})
      .then(answer, () => answer(null));
  });
})();
