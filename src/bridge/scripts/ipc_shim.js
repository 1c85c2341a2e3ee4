// Host channel shim: the one way a page posts a text to the host.
(function () {
  function postMessage(message) {
    __TEMPLATE_hostChannel__(message);
  }
  Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage }) });
})();
