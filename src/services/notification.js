// Module `notification`: window.Notification shows desktop notifications through the host.
(function () {
  const internals = window.__BRIDGE_INTERNALS__;
  let permission = 'default';

  // Callable with or without `new`; the caller learns nothing of the outcome.
  function Notification(title, options) {
    const record = options || {};
    record.title = title;
    Object.freeze(record);
    internals.invoke('plugin:notification|notify', {options: record});
  }

  Notification.requestPermission = function () {
    return internals.invoke('plugin:notification|request_permission').then((answer) => {
      permission = answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer;
      return answer;
    });
  };

  Object.defineProperty(Notification, 'permission', {
    enumerable: true,
    get() {
      return permission;
    },
    set() {
      throw new Error('Readonly property');
    },
  });

  window.Notification = Notification;

  // Settled without asking the host: a permission already granted stays, anything else is
  // denied until the page asks.
  Promise.resolve().then(() => {
    permission = permission === 'granted' ? 'granted' : 'denied';
  });
})();
