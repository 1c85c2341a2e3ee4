(function () {
  const osName = __TEMPLATE_osName__;
  const protocolScheme = __TEMPLATE_protocolScheme__;
  const internals = window.__BRIDGE_INTERNALS__;

  function define(name, value) {
    Object.defineProperty(internals, name, { value });
  }

  define('convertFileSrc', function convertFileSrc(filePath, protocol = 'asset') {
    const path = encodeURIComponent(filePath);
    return osName === 'windows'
        ? `${protocolScheme}://${protocol}.localhost/${path}`
        : `${protocol}://localhost/${path}`;
  });

  const callbacks = new Map();
  define('callbacks', callbacks);

  function randomId() {
    return window.crypto.getRandomValues(new Uint32Array(1))[0];
  }

  define('transformCallback', function transformCallback(callback, once = false) {
    let id = randomId();
    // A drawn id that is still in use would steal another call's answer.
    while (callbacks.has(id)) {
      id = randomId();
    }
    callbacks.set(id, (value) => {
      if (once) {
        callbacks.delete(id);
      }
      return callback && callback(value);
    });
    return id;
  });

  define('unregisterCallback', function unregisterCallback(id) {
    callbacks.delete(id);
  });

  define('runCallback', function runCallback(id, value) {
    const callback = callbacks.get(id);
    if (callback) {
      callback(value);
    } else {
      console.warn(`[bridge] no callback with id ${id}; ` +
                   'the answer probably belongs to a document that was replaced');
    }
  });

  // Sends made before `ipc` exists wait here and go out in order once it does.
  const waitingSends = [];

  function sendWaiting() {
    if (typeof internals.ipc !== 'function') {
      setTimeout(sendWaiting, 50);
      return;
    }
    for (const message of waitingSends.splice(0)) {
      internals.ipc(message);
    }
  }

  function send(message) {
    if (waitingSends.length === 0 && typeof internals.ipc === 'function') {
      internals.ipc(message);
      return;
    }
    waitingSends.push(message);
    if (waitingSends.length === 1) {
      setTimeout(sendWaiting, 50);
    }
  }

  define('invoke', function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = internals.transformCallback((value) => {
        internals.unregisterCallback(error);
        resolve(value);
      }, true);
      const error = internals.transformCallback((value) => {
        internals.unregisterCallback(callback);
        reject(value);
      }, true);
      send({ cmd, callback, error, payload, options });
    });
  });
})();
