document.querySelector('link[rel~="icon"], link[rel="apple-touch-icon"]')?.href ?? null
