(function () {
  'use strict';
  const osName = __TEMPLATE_osName__;
  const protocolScheme = __TEMPLATE_protocolScheme__;
  const internals = window.__BRIDGE_INTERNALS__;
  // Taken now, at document start: what the page replaces later is never called here.
  const apply = Reflect.apply;
  const defineProperty = Object.defineProperty;
  const encodeComponent = encodeURIComponent;
  const PromiseType = Promise;
  const mapHas = Map.prototype.has;
  const mapGet = Map.prototype.get;
  const mapSet = Map.prototype.set;
  const mapDelete = Map.prototype.delete;
  const setPrototypeOf = Object.setPrototypeOf;
  const randomSource = window.crypto;
  const getRandomValues = randomSource.getRandomValues;
  const WordArray = Uint32Array;
  const later = setTimeout;
  const consoleObject = console;
  const consoleWarn = console.warn;

  function define(name, value) {
    defineProperty(internals, name, { value });
  }

  define('convertFileSrc', function convertFileSrc(filePath, protocol = 'asset') {
    const path = encodeComponent(filePath);
    return osName === 'windows'
        ? `${protocolScheme}://${protocol}.localhost/${path}`
        : `${protocol}://localhost/${path}`;
  });

  const callbacks = new Map();
  define('callbacks', callbacks);

  function randomId() {
    return apply(getRandomValues, randomSource, [new WordArray(1)])[0];
  }

  define('transformCallback', function transformCallback(callback, once = false) {
    let id = randomId();
    // A drawn id that is still in use would steal another call's answer.
    while (apply(mapHas, callbacks, [id])) {
      id = randomId();
    }
    apply(mapSet, callbacks, [id, (value) => {
      if (once) {
        apply(mapDelete, callbacks, [id]);
      }
      return callback && callback(value);
    }]);
    return id;
  });

  define('unregisterCallback', function unregisterCallback(id) {
    apply(mapDelete, callbacks, [id]);
  });

  define('runCallback', function runCallback(id, value) {
    const callback = apply(mapGet, callbacks, [id]);
    if (callback) {
      callback(value);
    } else {
      apply(consoleWarn, consoleObject, [`[bridge] no callback with id ${id}; ` +
                                         'the answer probably belongs to a document that was replaced']);
    }
  });

  // Sends made before `ipc` exists wait here and go out in order once it does. Without a
  // prototype, so filling it meets no setter the page put on arrays.
  function emptyQueue() {
    const queue = [];
    setPrototypeOf(queue, null);
    return queue;
  }
  let waitingSends = emptyQueue();

  function sendWaiting() {
    if (typeof internals.ipc !== 'function') {
      later(sendWaiting, 50);
      return;
    }
    const due = waitingSends;
    waitingSends = emptyQueue();
    for (let i = 0; i < due.length; i++) {
      internals.ipc(due[i]);
    }
  }

  function send(message) {
    if (waitingSends.length === 0 && typeof internals.ipc === 'function') {
      internals.ipc(message);
      return;
    }
    waitingSends[waitingSends.length] = message;
    if (waitingSends.length === 1) {
      later(sendWaiting, 50);
    }
  }

  define('invoke', function invoke(cmd, payload = {}, options) {
    return new PromiseType((resolve, reject) => {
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
