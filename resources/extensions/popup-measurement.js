(() => {
  const root = document.documentElement, body = document.body;
  if (!root || !body || document.readyState === "loading") return null;
  const style = root.getAttribute("style"), x = scrollX, y = scrollY;
  try {
    root.style.setProperty("width", "max-content", "important");
    root.style.setProperty("min-width", "0", "important");
    const width = Math.min(Math.ceil(root.getBoundingClientRect().width), 800);
    root.style.setProperty("width", width + "px", "important");
    let height = root.getBoundingClientRect().height;
    for (const child of body.children) height = Math.max(height, child.getBoundingClientRect().bottom + scrollY);
    return [width, Math.ceil(height)];
  } finally {
    if (style === null) root.removeAttribute("style"); else root.setAttribute("style", style);
    if (scrollX !== x || scrollY !== y) scrollTo(x, y);
  }
})()
