// Host channel shim: the one way a page posts a text to the host.
(function () {
  // Where the platform stamps texts itself, the web process has placed a channel for this
  // document alone; it is taken here, before any of the page's own scripts can run.
  const stampedHostName = __TEMPLATE_stampedHost__;
  const stamped = stampedHostName ? window[stampedHostName] : undefined;
  const post = stamped ? stamped.post : function (message) {
    __TEMPLATE_hostChannel__(message);
  };
  function postMessage(message) {
    post(message);
  }
  Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage }) });
})();
