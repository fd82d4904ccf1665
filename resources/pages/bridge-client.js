// Given its handler's name, answers the function a bridge's page script posts
// its messages with: each resolves with the browser's reply, which comes back
// through the relay as a DOM event.
(handler) => {
  const waiting = new Map();
  let lastRequest = 0;
  document.addEventListener('korvalin-bridge-reply', (event) => {
    let answer;
    try { answer = JSON.parse(event.detail); } catch (error) { return; }
    if (!answer || answer.handler !== handler || !waiting.has(answer.id)) return;
    const resolve = waiting.get(answer.id);
    waiting.delete(answer.id);
    resolve(answer.reply);
  });
  return (message) => new Promise((resolve) => {
    const id = ++lastRequest;
    waiting.set(id, resolve);
    document.dispatchEvent(new CustomEvent('korvalin-bridge-request', {
      detail: JSON.stringify({handler, id, message})
    }));
  });
}
