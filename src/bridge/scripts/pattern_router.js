(function () {
  const pattern = window.__BRIDGE_INTERNALS__.__BRIDGE_PATTERN__.pattern;
  const isolationOrigin = __TEMPLATE_isolationOrigin__;
  const ipc = Object.freeze(function ipc(message) {
    if (pattern === 'brownfield') {
      window.__BRIDGE_INTERNALS__.postMessage(message);
      return;
    }
    console.error(`[bridge] pattern "${pattern}" needs an isolation frame ` +
                  `("${isolationOrigin}"), which this page does not have; call dropped`);
  });
  Object.defineProperty(window.__BRIDGE_INTERNALS__, 'ipc', { value: ipc });
})();
