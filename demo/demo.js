// Demo behaviour only: the form stays local and the bridge button uses the host when present.
document.getElementById('login').addEventListener('submit', (event) => {
  event.preventDefault();
  document.getElementById('login-result').textContent =
    'This is a demo page: no account is contacted.';
});

const status = document.getElementById('bridge-status');
const bridge = window.__BRIDGE_INTERNALS__;
if (!bridge || typeof bridge.invoke !== 'function') {
  status.textContent = 'Bridge not available in this browser.';
}
document.getElementById('open-downloads').addEventListener('click', async () => {
  if (!bridge || typeof bridge.invoke !== 'function') return;
  try {
    await bridge.invoke('open_downloads_folder');
    status.textContent = 'Asked the desktop to open the Downloads folder.';
  } catch (error) {
    status.textContent = 'The host answered: ' + error;
  }
});

document.getElementById('notify').addEventListener('click', async () => {
  const permission = await Notification.requestPermission();
  new Notification('Invoice 2026-0042 paid', {body: 'Smith & Co <b>BV</b> paid € 1.210,00.'});
  status.textContent = 'Notification permission: ' + permission + '.';
});
