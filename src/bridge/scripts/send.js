// Sends one call to the host: over the custom protocol, or by the host channel once that failed.
(function () {
  // Private to this scope on purpose: no page object may ever hold the key.
  const invokeKey = __TEMPLATE_invokeKey__;
  const osName = __TEMPLATE_osName__;
  const fetchChannelDataCommand = __TEMPLATE_fetchChannelDataCommand__;
  const documentHeader = __TEMPLATE_documentHeader__;
  const encodePayload = __TEMPLATE_payloadEncoder__;
  // This document's name, handed over by the web process with the stamped channel (which the
  // shim took); the global goes now, before any page script runs.
  const stampedHostName = __TEMPLATE_stampedHost__;
  const stamped = stampedHostName ? window[stampedHostName] : undefined;
  const documentName = stamped ? String(stamped.document) : '';
  if (stampedHostName) {
    delete window[stampedHostName];
  }

  let customProtocolFailed = false;

  function runCallback(id, value) {
    window.__BRIDGE_INTERNALS__.runCallback(id, value);
  }

  function readBody(response) {
    const contentType = (response.headers.get('Content-Type') || '').split(',')[0].trim();
    if (contentType === 'application/json') {
      return response.json();
    }
    if (contentType === 'text/plain') {
      return response.text();
    }
    return response.arrayBuffer();
  }

  function sendByHostChannel(message) {
    const { cmd, callback, error, payload, options } = message;
    const fallback = {
      cmd,
      callback,
      error,
      options: { ...options, customProtocolIpcBlocked: customProtocolFailed },
      payload,
      __BRIDGE_INVOKE_KEY__: invokeKey,
    };
    window.ipc.postMessage(encodePayload(fallback).data);
  }

  function sendByCustomProtocol(message) {
    const { cmd, callback, error, payload, options } = message;
    const { contentType, data } = encodePayload(payload);
    const headers = new Headers((options && options.headers) || {});
    headers.set('Content-Type', contentType);
    headers.set('Bridge-Callback', String(callback));
    headers.set('Bridge-Error', String(error));
    headers.set('Bridge-Invoke-Key', invokeKey);
    if (documentName) {
      headers.set(documentHeader, documentName);
    } else {
      headers.delete(documentHeader);
    }

    const url = window.__BRIDGE_INTERNALS__.convertFileSrc(cmd, 'ipc');
    fetch(url, { method: 'POST', body: data, headers }).then(
      (response) => {
        const id = response.headers.get('Bridge-Response') === 'ok' ? callback : error;
        readBody(response).then(
          (body) => runCallback(id, body),
          (reason) => console.error(`[bridge] unreadable answer to ${cmd}:`, reason));
      },
      (reason) => {
        // Blocked by the page's content security policy or by the web view: from now on this
        // document talks over the host channel only.
        const what = cmd === fetchChannelDataCommand ? 'channel data fetch' : `call ${cmd}`;
        console.warn(`[bridge] custom protocol failed on ${osName} for ${what}; ` +
                     'falling back to the host channel', reason);
        customProtocolFailed = true;
        sendByHostChannel(message);
      });
  }

  Object.defineProperty(window.__BRIDGE_INTERNALS__, 'postMessage', {
    value: function postMessage(message) {
      if (customProtocolFailed) {
        sendByHostChannel(message);
      } else {
        sendByCustomProtocol(message);
      }
    },
  });
})();
