// Module `shell`: links that ask for a new window open in the system's handler for their
// address (the browser, the mail program, the telephony program) instead of the web view.
(function () {
  const openedSchemes = ['http://', 'https://', 'mailto:', 'tel:'];

  function closestLink(target) {
    for (let element = target; element != null; element = element.parentElement) {
      if (element instanceof Element && element.matches('a')) return element;
    }
    return null;
  }

  function onClick(event) {
    // Only the innermost link counts; a link around it is never considered.
    const link = closestLink(event.target);
    if (link == null) return;
    const address = typeof link.href === 'string' ? link.href : '';
    if (address === '' || link.getAttribute('target') !== '_blank' ||
        !openedSchemes.some((scheme) => address.startsWith(scheme))) {
      return;
    }
    // The answer is not waited for: the click is the system's from here on.
    window.__BRIDGE_INTERNALS__.invoke('plugin:shell|open', {path: address});
    event.preventDefault();
  }

  function install() {
    const body = document.getElementsByTagName('body')[0];
    if (body != null) body.addEventListener('click', onClick);
  }

  if (document.readyState === 'complete' || document.readyState === 'interactive') {
    install();
  } else {
    window.addEventListener('DOMContentLoaded', install, true);
  }
})();
