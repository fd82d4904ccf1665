#include "web/InjectedScripts.h"

namespace korvalin {

const std::string& mediaEventsSource() {
    static const std::string source =
        "for (const type of ['playing', 'pause', 'ended', 'emptied']) {\n"
        "  document.addEventListener(type, () => {\n"
        "    window.webkit.messageHandlers.mediaDidChange.postMessage(null);\n"
        "  }, true);\n"
        "}";
    return source;
}

const std::string& bridgeRelaySource() {
    static const std::string source = R"JS((() => {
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
})();)JS";
    return source;
}

std::string bridgeClientSource(const std::string& handler) {
    const std::string name = "'" + handler + "'";
    return R"JS(
  const waiting = new Map();
  let lastRequest = 0;
  document.addEventListener('korvalin-bridge-reply', (event) => {
    let answer;
    try { answer = JSON.parse(event.detail); } catch (error) { return; }
    if (!answer || answer.handler !== )JS" +
           name + R"JS( || !waiting.has(answer.id)) return;
    const resolve = waiting.get(answer.id);
    waiting.delete(answer.id);
    resolve(answer.reply);
  });
  const post = (message) => new Promise((resolve) => {
    const id = ++lastRequest;
    waiting.set(id, resolve);
    document.dispatchEvent(new CustomEvent('korvalin-bridge-request', {
      detail: JSON.stringify({handler: )JS" +
           name + R"JS(, id, message})
    }));
  });
)JS";
}

}  // namespace korvalin
