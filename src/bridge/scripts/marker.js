// Marks the document as bridged and creates the internals object every later script extends.
(function () {
  Object.defineProperty(window, 'isBridge', { value: true });
  if (window.__BRIDGE_INTERNALS__ === undefined) {
    const internals = {};
    Object.defineProperty(internals, 'plugins', { value: {} });
    Object.defineProperty(window, '__BRIDGE_INTERNALS__', { value: internals });
  }
})();
