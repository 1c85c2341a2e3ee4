// Module `window`: presses on drag-region elements move or maximise the window.
(function () {
  const dragRegionAttribute = 'data-bridge-drag-region';
  document.addEventListener('mousedown', (event) => {
    const element = event.target;
    // Only the pressed element itself counts, never its ancestors.
    if (!(element instanceof Element) || !element.hasAttribute(dragRegionAttribute) ||
        element.getAttribute(dragRegionAttribute) === 'false') {
      return;
    }
    if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) {
      return;
    }
    event.preventDefault();
    event.stopImmediatePropagation();
    const command = event.detail === 2 ? 'plugin:window|internal_toggle_maximize'
                                       : 'plugin:window|start_dragging';
    window.__BRIDGE_INTERNALS__.invoke(command).catch(
        (reason) => console.error(`[bridge] ${command} failed:`, reason));
  });
})();
