// Host channel shim: the one way a page posts a text to the host.
(function () {
  'use strict';
  const apply = Reflect.apply;
  // Where the platform stamps texts itself, the web process has placed a channel for this
  // document alone; it is taken here, before any of the page's own scripts can run.
  const stampedHostName = __TEMPLATE_stampedHost__;
  const stamped = stampedHostName ? window[stampedHostName] : undefined;
  let post = stamped ? stamped.post : undefined;
  if (!post) {
    // The web view's own channel, taken now: a page that replaces its `postMessage` later
    // never sees what the bridge sends.
    let owner;
    try {
      owner = __TEMPLATE_hostChannel__;
    } catch (e) {
      owner = undefined;
    }
    const ownerPost = owner ? owner.postMessage : undefined;
    post = (message) => apply(ownerPost, owner, [message]);
  }
  function postMessage(message) {
    post(message);
  }
  Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage }) });
})();
