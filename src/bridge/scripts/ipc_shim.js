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
    const ErrorType = Error;
    // No channel at all (the web process lacks the program's extension): every text is refused
    // at once, and the caller is told why.
    post = typeof ownerPost === 'function'
      ? (message) => apply(ownerPost, owner, [message])
      : () => { throw new ErrorType('this document has no host channel'); };
  }
  function postMessage(message) {
    post(message);
  }
  Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage }) });
})();
