// Records one listener in the page's registry, so a delivery can find its callback by id.
(function () {
  const registryName = __TEMPLATE_listenersObjectName__;
  if (window[registryName] === undefined) {
    Object.defineProperty(window, registryName, { value: Object.create(null) });
  }
  const registry = window[registryName];
  if (registry['__TEMPLATE_event__'] === undefined) {
    registry['__TEMPLATE_event__'] = Object.create(null);
  }
  Object.defineProperty(registry['__TEMPLATE_event__'], __TEMPLATE_listenerId__, {
    value: { target: __TEMPLATE_target__, handlerId: __TEMPLATE_handlerId__ },
    configurable: true,
    writable: false,
  });
})();
