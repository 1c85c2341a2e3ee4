(function () {
  'use strict';
  // Taken now, at document start: what the page replaces later is never called here.
  const apply = Reflect.apply;
  const create = Object.create;
  const stringify = JSON.stringify;
  const isArray = Array.isArray;
  const isView = ArrayBuffer.isView;
  const arraySlice = Array.prototype.slice;
  const MapType = Map;
  const mapForEach = Map.prototype.forEach;
  const BufferType = ArrayBuffer;
  const ByteArray = Uint8Array;
  // `instanceof` without the page's `Symbol.hasInstance`: the plain prototype-chain test.
  const ordinaryHasInstance = Function.prototype[Symbol.hasInstance];
  const isA = (type, value) => apply(ordinaryHasInstance, type, [value]);

  function plainObjectOf(map) {
    const out = create(null);
    apply(mapForEach, map, [(value, key) => { out[key] = value; }]);
    return out;
  }

  // Payload values as JSON wants them; the page's own hook runs on its own values only.
  function replace(_key, value) {
    if (value === null || typeof value !== 'object') {
      return value;
    }
    if (isA(MapType, value)) {
      return plainObjectOf(value);
    }
    if (isA(ByteArray, value)) {
      return apply(arraySlice, value, []);
    }
    if (isA(BufferType, value)) {
      return apply(arraySlice, new ByteArray(value), []);
    }
    const hook = value.__BRIDGE_TO_IPC_KEY__;
    if (typeof hook === 'function') {
      return apply(hook, value, []);
    }
    return value;
  }

  function json(value) {
    return stringify(value, replace);
  }

  // Bytes travel raw; a plain array is read as a list of byte values.
  function encodePayload(payload) {
    if (isA(BufferType, payload) || isView(payload)) {
      return { contentType: 'application/octet-stream', data: payload };
    }
    if (isArray(payload)) {
      return { contentType: 'application/octet-stream', data: new ByteArray(payload) };
    }
    return { contentType: 'application/json', data: json(payload) };
  }

  return { encodePayload, json };
})()
