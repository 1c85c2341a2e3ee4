(function () {
  'use strict';
  const listenersObjectName = __TEMPLATE_listenersObjectName__;
  const listenersFunctionName = __TEMPLATE_listenersFunctionName__;
  Object.defineProperty(window, listenersFunctionName, {
    value: function (eventData, ids) {
      const registry = window[listenersObjectName];
      const listeners = registry && registry[eventData.event];
      if (!listeners) {
        return;
      }
      for (let i = 0; i < ids.length; i++) {
        const id = ids[i];
        const record = listeners[id];
        if (record) {
          // Each listener gets its own object, so a kept event keeps its own id.
          window.__BRIDGE_INTERNALS__.runCallback(record.handlerId, { ...eventData, id });
        }
      }
    },
  });
})();
