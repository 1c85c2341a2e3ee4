function encodePayload(payload) {
  // Bytes travel raw; a plain array is read as a list of byte values.
  if (payload instanceof ArrayBuffer || ArrayBuffer.isView(payload)) {
    return { contentType: 'application/octet-stream', data: payload };
  }
  if (Array.isArray(payload)) {
    return { contentType: 'application/octet-stream', data: new Uint8Array(payload) };
  }
  const data = JSON.stringify(payload, function (_key, value) {
    if (value instanceof Map) {
      return Object.fromEntries(value.entries());
    }
    if (value instanceof Uint8Array) {
      return Array.from(value);
    }
    if (value instanceof ArrayBuffer) {
      return Array.from(new Uint8Array(value));
    }
    if (value !== null && typeof value === 'object' &&
        typeof value.__BRIDGE_TO_IPC_KEY__ === 'function') {
      return value.__BRIDGE_TO_IPC_KEY__();
    }
    return value;
  });
  return { contentType: 'application/json', data };
}
