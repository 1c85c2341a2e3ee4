// The program's own page shown instead of the platform's: what happened, the address it was
// going to, and one button to try again. The address comes from this page's own query.
(() => {
  'use strict';

  const query = new URLSearchParams(location.search);
  const address = query.get('address') || '';
  const crashed = location.pathname === '/crashed';

  const reasons = {
    'refused': 'The Selvaro server did not accept the connection. It may be down for maintenance.',
    'not-found': 'The Selvaro server could not be found. This computer may not be connected to the internet.',
    'unreachable': 'This computer is not connected to a network that reaches the Selvaro server.',
    'timed-out': 'The Selvaro server took too long to answer.',
    'insecure': 'A secure connection to the Selvaro server could not be made. A network that asks you to sign in first (in a hotel, on a train) can cause this.',
    'other': 'The Selvaro page could not be loaded.',
  };

  const set = (id, text) => { document.getElementById(id).textContent = text; };

  if (crashed) {
    document.title = 'Selvaro - The page stopped working';
    set('headline', 'The page stopped working');
    set('explanation', 'The page closed unexpectedly several times in a row, so Selvaro stopped reloading it.');
    set('next-step', 'Reload it when you are ready. Work you had not saved may be lost.');
    set('again', 'Reload');
  } else {
    document.title = 'Selvaro - Cannot connect';
    set('headline', 'Selvaro cannot connect');
    set('explanation', reasons[query.get('reason')] || reasons.other);
    set('next-step', 'Selvaro tries again by itself and opens the page as soon as it can be reached.');
    set('again', 'Retry');
  }
  set('address-label', 'Address:');
  set('address', address);

  // Only web addresses are opened from here; this page must not become a way to run anything else.
  const openable = /^https?:\/\//i.test(address);
  const again = document.getElementById('again');
  again.addEventListener('click', () => {
    if (!openable) return;
    // This page came after the page that crashed: going back to it leaves no second copy of
    // it in the history. The offline page stands in place of its address: replacing it keeps
    // it out of the history.
    if (crashed && history.length > 1) {
      history.back();
    } else {
      location.replace(address);
    }
  });
  again.disabled = !openable;
  again.focus();

  // Reloading this page would only show it again: the reload keys press its button instead.
  addEventListener('keydown', (event) => {
    const reload = (event.key === 'F5' && !event.altKey && !event.metaKey) ||
                   (event.ctrlKey && !event.altKey && event.key.toLowerCase() === 'r');
    if (!reload) return;
    event.preventDefault();
    again.click();
  });
})();
