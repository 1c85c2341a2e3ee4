// Module `event`: lets the page drop a listener's callback before it asks the host to unlisten.
(function () {
  const listenersObjectName = __TEMPLATE_listenersObjectName__;
  function unregisterListener(event, eventId) {
    const registry = window[listenersObjectName];
    const listeners = registry && registry[event];
    const record = listeners && listeners[eventId];
    if (record) {
      window.__BRIDGE_INTERNALS__.unregisterCallback(record.handlerId);
    }
  }
  Object.defineProperty(window, '__BRIDGE_EVENT_PLUGIN_INTERNALS__', {
    value: Object.freeze({ unregisterListener }),
  });
})();
