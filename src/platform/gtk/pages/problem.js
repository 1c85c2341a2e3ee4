// The program's own page shown instead of the platform's: what happened, the address it was
// going to, and one button to try again. The address comes from this page's own query.
(() => {
  'use strict';

  const query = new URLSearchParams(location.search);
  const address = query.get('address') || '';
  const crashed = location.pathname === '/crashed';
  // Another site than the platform's: the page says nothing about Selvaro's server.
  const elsewhere = query.get('site') === 'other';
  let host = '';
  try { host = new URL(address).host; } catch (error) { host = ''; }
  const server = host ? `the server at ${host}` : 'the server';
  const Server = server.charAt(0).toUpperCase() + server.slice(1);

  const otherSite = {
    'refused': `${Server} did not accept the connection.`,
    'not-found': `${Server} could not be found. This computer may not be connected to the internet.`,
    'unreachable': `This computer is not connected to a network that reaches ${server}.`,
    'timed-out': `${Server} took too long to answer.`,
    'insecure': `A secure connection to ${server} could not be made. A network that asks you to sign in first (in a hotel, on a train) can cause this.`,
    'other': 'The page could not be loaded.',
  };
  const platform = {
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
    const reasons = elsewhere ? otherSite : platform;
    document.title = elsewhere ? 'Cannot connect' : 'Selvaro - Cannot connect';
    set('headline', elsewhere ? 'This page cannot be reached' : 'Selvaro cannot connect');
    set('explanation', reasons[query.get('reason')] || reasons.other);
    set('next-step', elsewhere
      ? 'It is tried again by itself and opened as soon as it can be reached.'
      : 'Selvaro tries again by itself and opens the page as soon as it can be reached.');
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
