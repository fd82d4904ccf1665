for (const type of ['playing', 'pause', 'ended', 'emptied']) {
  document.addEventListener(type, () => {
    window.webkit.messageHandlers.mediaDidChange.postMessage(null);
  }, true);
}
