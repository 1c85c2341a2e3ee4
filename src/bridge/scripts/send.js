// Sends one call to the host: over the custom protocol, or by the host channel once that failed.
// The key never leaves this scope except inside a text or an object without a prototype that
// this script built itself, handed to functions it took before any page script ran: no getter,
// `toJSON`, iterator or replaced built-in of the page ever meets it.
(function () {
  'use strict';
  const invokeKey = __TEMPLATE_invokeKey__;
  const osName = __TEMPLATE_osName__;
  const fetchChannelDataCommand = __TEMPLATE_fetchChannelDataCommand__;
  const documentHeader = __TEMPLATE_documentHeader__.toLowerCase();
  const encoder = __TEMPLATE_payloadEncoder__;
  const encodePayload = encoder.encodePayload;
  const payloadJson = encoder.json;

  const apply = Reflect.apply;
  const construct = Reflect.construct;
  const create = Object.create;
  const assign = Object.assign;
  const defineProperty = Object.defineProperty;
  const toText = String;
  const stringify = JSON.stringify;
  const stringSlice = String.prototype.slice;
  const stringIndexOf = String.prototype.indexOf;
  const stringTrim = String.prototype.trim;
  const promiseThen = Promise.prototype.then;
  const fetchFunction = window.fetch;
  const HeadersType = Headers;
  const headersForEach = Headers.prototype.forEach;
  const headersGet = Headers.prototype.get;
  const responseHeaders = Object.getOwnPropertyDescriptor(Response.prototype, 'headers').get;
  const responseJson = Response.prototype.json;
  const responseText = Response.prototype.text;
  const responseArrayBuffer = Response.prototype.arrayBuffer;
  const hostChannel = window.ipc;
  const hostPost = hostChannel.postMessage;
  const consoleObject = console;
  const consoleWarn = console.warn;
  const consoleError = console.error;
  const internals = window.__BRIDGE_INTERNALS__;
  const keyMember = '{"__BRIDGE_INVOKE_KEY__":' + stringify(invokeKey);

  // This document's name, handed over by the web process with the stamped channel (which the
  // shim took); the global goes now, before any page script runs.
  const stampedHostName = __TEMPLATE_stampedHost__;
  const stamped = stampedHostName ? window[stampedHostName] : undefined;
  const documentName = stamped ? toText(stamped.document) : '';
  if (stampedHostName) {
    delete window[stampedHostName];
  }

  let customProtocolFailed = false;

  function then(promise, onValue, onFailure) {
    return apply(promiseThen, promise, [onValue, onFailure]);
  }

  function runCallback(id, value) {
    internals.runCallback(id, value);
  }

  // What the channel threw: its own errors, whose message is an own property.
  function refusalText(reason) {
    const described = reason !== null && typeof reason === 'object' ? reason.message : reason;
    return toText(described);
  }

  function firstItem(text) {
    const comma = apply(stringIndexOf, text, [',']);
    return apply(stringTrim, comma < 0 ? text : apply(stringSlice, text, [0, comma]), []);
  }

  function readBody(response) {
    const headers = apply(responseHeaders, response, []);
    const contentType = firstItem(apply(headersGet, headers, ['Content-Type']) || '');
    if (contentType === 'application/json') {
      return apply(responseJson, response, []);
    }
    if (contentType === 'text/plain') {
      return apply(responseText, response, []);
    }
    return apply(responseArrayBuffer, response, []);
  }

  // The call without the key, as JSON text: the page's own values meet its own code only.
  function callJson(message) {
    const call = create(null);
    // The callback ids first: the host learns where to answer before it reads anything the page
    // wrote, so even a text it cannot read gets its answer.
    call.callback = message.callback;
    call.error = message.error;
    call.cmd = message.cmd;
    const options = assign(create(null), message.options);
    options.customProtocolIpcBlocked = customProtocolFailed;
    call.options = options;
    call.payload = message.payload;
    return payloadJson(call);
  }

  function sendByHostChannel(message) {
    const json = callJson(message);
    try {
      // The key member goes first, then the call's own members (there is always `options`).
      apply(hostPost, hostChannel, [keyMember + ',' + apply(stringSlice, json, [1])]);
    } catch (reason) {
      // Refused before it left the page (a text over the limit, a document without a channel):
      // the call ends with the reason, as a refusal of the host would end it.
      runCallback(message.error, refusalText(reason));
    }
  }

  // The page's extra headers as a plain record of lower-case names, read by the engine's own
  // Headers from whatever form the page gave them.
  function optionHeaders(options) {
    const record = create(null);
    const given = options ? options.headers : undefined;
    const headers = construct(HeadersType, given ? [given] : []);
    apply(headersForEach, headers, [(value, name) => { record[name] = value; }]);
    return record;
  }

  function sendByCustomProtocol(message) {
    const cmd = message.cmd;
    const callback = message.callback;
    const error = message.error;
    const encoded = encodePayload(message.payload);
    const headers = optionHeaders(message.options);
    headers['content-type'] = encoded.contentType;
    headers['bridge-callback'] = toText(callback);
    headers['bridge-error'] = toText(error);
    headers['bridge-invoke-key'] = invokeKey;
    if (documentName) {
      headers[documentHeader] = documentName;
    } else {
      delete headers[documentHeader];
    }
    const init = create(null);
    init.method = 'POST';
    init.body = encoded.data;
    init.headers = headers;

    const url = internals.convertFileSrc(cmd, 'ipc');
    then(apply(fetchFunction, window, [url, init]),
      (response) => {
        const answered = apply(headersGet, apply(responseHeaders, response, []), ['Bridge-Response']);
        const id = answered === 'ok' ? callback : error;
        then(readBody(response),
          (body) => runCallback(id, body),
          (reason) => {
            // The host has answered, but the engine stopped the load before the body was in
            // (a navigation under way does that): the call still ends, with an error, rather
            // than leave its caller waiting for ever. Sending it again would run it twice.
            const what = `unreadable answer to ${toText(cmd)}`;
            runCallback(error, what);
            apply(consoleError, consoleObject, [`[bridge] ${what}:`, reason]);
          });
      },
      (reason) => {
        // Blocked by the page's content security policy or by the web view: from now on this
        // document talks over the host channel only.
        const what = cmd === fetchChannelDataCommand ? 'channel data fetch' : `call ${toText(cmd)}`;
        apply(consoleWarn, consoleObject,
              [`[bridge] custom protocol failed on ${osName} for ${what}; ` +
               'falling back to the host channel', reason]);
        customProtocolFailed = true;
        sendByHostChannel(message);
      });
  }

  defineProperty(internals, 'postMessage', {
    value: function postMessage(message) {
      if (customProtocolFailed) {
        sendByHostChannel(message);
      } else {
        sendByCustomProtocol(message);
      }
    },
  });
})();
