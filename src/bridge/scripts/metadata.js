// Which window and web view this document lives in.
(function () {
  Object.defineProperty(window.__BRIDGE_INTERNALS__, 'metadata', {
    value: {
      currentWindow: { label: __TEMPLATE_windowLabel__ },
      currentWebview: { label: __TEMPLATE_webviewLabel__ },
    },
  });
})();
