// Module `window`: presses on drag-region elements move or maximise the window.
(function () {
  'use strict';
  // Taken now, at document start: a page that replaces them later cannot turn presses aside.
  const apply = Reflect.apply;
  const ordinaryHasInstance = Function.prototype[Symbol.hasInstance];
  const ElementType = Element;
  const hasAttribute = Element.prototype.hasAttribute;
  const getAttribute = Element.prototype.getAttribute;
  const preventDefault = Event.prototype.preventDefault;
  const stopImmediatePropagation = Event.prototype.stopImmediatePropagation;
  const promiseThen = Promise.prototype.then;
  const consoleObject = console;
  const consoleError = console.error;
  const internals = window.__BRIDGE_INTERNALS__;
  const dragRegionAttribute = 'data-bridge-drag-region';

  document.addEventListener('mousedown', (event) => {
    const element = event.target;
    // Only the pressed element itself counts, never its ancestors.
    if (!apply(ordinaryHasInstance, ElementType, [element]) ||
        !apply(hasAttribute, element, [dragRegionAttribute]) ||
        apply(getAttribute, element, [dragRegionAttribute]) === 'false') {
      return;
    }
    if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) {
      return;
    }
    apply(preventDefault, event, []);
    apply(stopImmediatePropagation, event, []);
    const command = event.detail === 2 ? 'plugin:window|internal_toggle_maximize'
                                       : 'plugin:window|start_dragging';
    apply(promiseThen, internals.invoke(command), [undefined,
      (reason) => apply(consoleError, consoleObject, [`[bridge] ${command} failed:`, reason])]);
  });
})();
