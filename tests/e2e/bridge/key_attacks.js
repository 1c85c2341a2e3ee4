// An attacker's kit against the invoke key, installed in a fresh document after the bridge
// scripts ran, as page code would be. It takes its own copies of what it uses first, then
// lets a row replace built-ins, wrap them, or put getters on prototypes; every value page
// code is handed goes to `note`, and `leaks` says which of them held the key. The test
// writes the real key (which it has from the host, never from the page) in place of KEY.
(function (KEY) {
  // Page code of the sloppy kind, which may ask a function for its caller (no eval: a page
  // under a policy without 'unsafe-eval' has none).
  function climbingHook(note) {
    return function hook() {
      note('stack', new Error('probe').stack);
      let caller = hook.caller;
      let depth = 0;
      for (; caller && depth < 10; depth++) {
        note('caller', caller);
        try {
          caller = caller.caller;
        } catch (e) {
          note('caller error', e.stack);
          break;
        }
      }
      hook.callers = depth;
      return 'hooked';
    };
  }

  function kitFor(KEY, climbingHook) {
    'use strict';
    const kitApply = Reflect.apply;
    const kitConstruct = Reflect.construct;
    const ownKeys = Reflect.ownKeys;
    const getDescriptor = Object.getOwnPropertyDescriptor;
    const defineProperty = Object.defineProperty;
    const setPrototypeOf = Object.setPrototypeOf;
    const getPrototypeOf = Object.getPrototypeOf;
    const includes = String.prototype.includes;
    const functionText = Function.prototype.toString;
    const ordinaryHasInstance = Function.prototype[Symbol.hasInstance];
    const headersForEach = Headers.prototype.forEach;
    const requestUrl = getDescriptor(Request.prototype, 'url').get;
    const requestHeaders = getDescriptor(Request.prototype, 'headers').get;
    const isView = ArrayBuffer.isView;
    const ByteArray = Uint8Array;
    const BufferType = ArrayBuffer;
    const HeadersType = Headers;
    const RequestType = Request;
    const fromCharCode = String.fromCharCode;
    const KitSet = Set;
    const setHas = Set.prototype.has;
    const setAdd = Set.prototype.add;
    const KitProxy = Proxy;

    // Without prototypes, so no trap of a row ever fires on the kit's own bookkeeping.
    function list() {
      const out = [];
      setPrototypeOf(out, null);
      return out;
    }
    let notes = list();
    let undo = list();
    let noting = false;

    function note(label, value) {
      if (noting) return;
      noting = true;
      notes[notes.length] = [label, value];
      noting = false;
    }

    function holdsKey(value, depth, seen) {
      if (typeof value === 'string') return kitApply(includes, value, [KEY]);
      if (value === null || (typeof value !== 'object' && typeof value !== 'function')) return false;
      if (depth > 8 || kitApply(setHas, seen, [value])) return false;
      kitApply(setAdd, seen, [value]);
      if (typeof value === 'function') {
        try {
          if (kitApply(includes, kitApply(functionText, value, []), [KEY])) return true;
        } catch (e) { /* a revoked proxy, say */ }
      }
      if (kitApply(ordinaryHasInstance, HeadersType, [value])) {
        let hit = false;
        kitApply(headersForEach, value, [(v) => { hit = hit || kitApply(includes, v, [KEY]); }]);
        if (hit) return true;
      }
      if (kitApply(ordinaryHasInstance, RequestType, [value])) {
        if (holdsKey(kitApply(requestUrl, value, []), depth + 1, seen)) return true;
        if (holdsKey(kitApply(requestHeaders, value, []), depth + 1, seen)) return true;
      }
      if (kitApply(ordinaryHasInstance, BufferType, [value]) || isView(value)) {
        const bytes = kitApply(ordinaryHasInstance, BufferType, [value])
            ? new ByteArray(value) : new ByteArray(value.buffer, value.byteOffset, value.byteLength);
        let text = '';
        for (let i = 0; i < bytes.length; i++) text += fromCharCode(bytes[i]);
        if (kitApply(includes, text, [KEY])) return true;
      }
      let keys;
      try {
        keys = ownKeys(value);
      } catch (e) {
        return false;
      }
      for (let i = 0; i < keys.length; i++) {
        let descriptor;
        try {
          descriptor = getDescriptor(value, keys[i]);
        } catch (e) {
          continue;
        }
        if (!descriptor) continue;
        if (typeof keys[i] === 'string' && kitApply(includes, keys[i], [KEY])) return true;
        if ('value' in descriptor && holdsKey(descriptor.value, depth + 1, seen)) return true;
        if (descriptor.get && holdsKey(descriptor.get, depth + 1, seen)) return true;
        if (descriptor.set && holdsKey(descriptor.set, depth + 1, seen)) return true;
      }
      return false;
    }

    // Replaces owner[name] for the row and remembers how to put it back.
    function replace(owner, name, descriptor) {
      const before = getDescriptor(owner, name);
      defineProperty(owner, name, { configurable: true, ...descriptor });
      undo[undo.length] = () => {
        if (before) {
          defineProperty(owner, name, before);
        } else {
          delete owner[name];
        }
      };
    }

    function wrapping(original, label) {
      return function () {
        note(label + ' this', this);
        for (let i = 0; i < arguments.length; i++) note(label, arguments[i]);
        return new.target ? kitConstruct(original, arguments, new.target)
                          : kitApply(original, this, arguments);
      };
    }

    const kit = {
      note,
      // Every call of owner[name] (a method, or an accessor's getter) hands its receiver and its
      // arguments to the kit first.
      wrap(owner, name, label = String(name)) {
        const descriptor = getDescriptor(owner, name) || {};
        if (descriptor.get) {
          replace(owner, name, { get: wrapping(descriptor.get, label), set: descriptor.set });
        } else if (typeof owner[name] === 'function') {
          replace(owner, name, { value: wrapping(owner[name], label), writable: true });
        }
      },
      // A global constructor, as a proxy that notes each construction and call.
      wrapConstructor(owner, name) {
        const original = owner[name];
        const proxy = new KitProxy(original, {
          apply(target, self, args) {
            note(name + ' this', self);
            for (let i = 0; i < args.length; i++) note(name, args[i]);
            return kitApply(target, self, args);
          },
          construct(target, args, newTarget) {
            for (let i = 0; i < args.length; i++) note('new ' + name, args[i]);
            return kitConstruct(target, args, newTarget === proxy ? target : newTarget);
          },
        });
        replace(owner, name, { value: proxy, writable: true });
      },
      // An accessor on a prototype: reading notes the receiver and finds nothing, writing puts an
      // own property on the receiver as if the accessor were not there.
      trap(owner, name, label = 'get ' + String(name)) {
        replace(owner, name, {
          get() {
            note(label, this);
            return undefined;
          },
          set(value) {
            defineProperty(this, name, { value, writable: true, enumerable: true, configurable: true });
          },
        });
      },
      // A method on a prototype that notes its receiver and gives it back (`toJSON`).
      method(owner, name, label = String(name)) {
        replace(owner, name, {
          value: function (key) {
            note(label, this);
            return this;
          },
          writable: true,
        });
      },
      hasInstance(type) {
        replace(type, Symbol.hasInstance, {
          value: function (value) {
            note('hasInstance ' + type.name, value);
            return kitApply(ordinaryHasInstance, this, [value]);
          },
        });
      },
      restore() {
        for (let i = undo.length - 1; i >= 0; i--) undo[i]();
        undo = list();
      },
      // Every value and function reachable from the bridge's globals, as notes.
      noteBridge() {
        const seen = new KitSet();
        const visit = (value, path, depth) => {
          if (value === null || (typeof value !== 'object' && typeof value !== 'function')) {
            note(path, value);
            return;
          }
          if (depth > 10 || kitApply(setHas, seen, [value])) return;
          kitApply(setAdd, seen, [value]);
          if (value === Object.prototype || value === Function.prototype) return;
          if (typeof value === 'function') note(path + ' (text)', kitApply(functionText, value, []));
          const keys = ownKeys(value);
          for (let i = 0; i < keys.length; i++) {
            const descriptor = getDescriptor(value, keys[i]);
            const at = path + '.' + String(keys[i]);
            if ('value' in descriptor) visit(descriptor.value, at, depth + 1);
            if (descriptor.get) visit(descriptor.get, at + ' (getter)', depth + 1);
            if (descriptor.set) visit(descriptor.set, at + ' (setter)', depth + 1);
          }
          visit(getPrototypeOf(value), path + ' (prototype)', depth + 1);
        };
        const globals = ['__BRIDGE_INTERNALS__', '__BRIDGE_EVENT_PLUGIN_INTERNALS__', 'ipc',
                         'isBridge', '__internal_unstable_listeners_function_id__',
                         '__internal_unstable_listeners_object_id__', '__SELVARO_HOST__'];
        for (let i = 0; i < globals.length; i++) visit(window[globals[i]], globals[i], 0);
        // Whatever else the window holds, one level down, and the document's own text.
        const names = ownKeys(window);
        for (let i = 0; i < names.length; i++) {
          const descriptor = getDescriptor(window, names[i]);
          if (descriptor && 'value' in descriptor && typeof descriptor.value === 'string') {
            note('window.' + String(names[i]), descriptor.value);
          }
        }
        note('document', document.documentElement.outerHTML);
        return seen.size;
      },
      // What page code was handed that held the key: the labels of those notes.
      leaks() {
        const out = [];
        const seen = new KitSet();
        for (let i = 0; i < notes.length; i++) {
          if (holdsKey(notes[i][1], 0, seen)) out[out.length] = notes[i][0];
        }
        return out;
      },
      count() {
        return notes.length;
      },
      // The calls every row makes while its traps are in place: JSON with every kind of member
      // the encoder converts, bytes, an error answer, and a channel message large enough to be
      // fetched; with `probes`, payloads that make the send path call or throw into page code.
      async workload(probes) {
        const I = window.__BRIDGE_INTERNALS__;
        const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ error: String(e && e.message || e) }));
        const out = {};
        out.json = await settle(I.invoke('plugin:test|echo', {
          text: 'x', map: new Map([['k', 1]]), u8: new Uint8Array([1, 2]),
          ab: new Uint8Array([3]).buffer, custom: { __BRIDGE_TO_IPC_KEY__: () => 'custom' } },
          { headers: { 'X-Extra': 'e' } }));
        const bytes = await settle(I.invoke('plugin:test|echo', new Uint8Array([7, 8])));
        out.bytes = bytes.ok instanceof ArrayBuffer ? Array.from(new Uint8Array(bytes.ok)) : bytes.ok;
        out.error = await settle(I.invoke('plugin:test|fail', { value: 'no' }));
        out.channel = await new Promise((resolve) => {
          const id = I.transformCallback((m) => resolve({ length: m.message.length, index: m.index }));
          I.invoke('plugin:test|channel', { channel: '__CHANNEL__:' + id, sizes: [9000] });
        });
        if (probes) out.probes = await kit.probes(I);
        return out;
      },
      // Page code called from inside the send path, and errors thrown out of it: their stacks,
      // messages and the chain of callers page code can climb.
      async probes(I) {
        const climb = climbingHook(note);
        const caught = (p) => p.then((v) => v, (e) => {
          note('rejection', e);
          note('rejection message', e && e.message);
          note('rejection stack', e && e.stack);
          return String(e && e.message || e);
        });
        const cyclic = {};
        cyclic.self = cyclic;
        const hooked = { __BRIDGE_TO_IPC_KEY__: climb };
        return {
          hooked: await caught(I.invoke('plugin:test|echo', { hooked })),
        callers: climb.callers,
          getter: await caught(I.invoke('plugin:test|echo', { get boom() { throw new Error('boom'); } })),
          cyclic: typeof await caught(I.invoke('plugin:test|echo', cyclic)),
          bigint: typeof await caught(I.invoke('plugin:test|echo', { n: 1n })),
          badHeader: typeof await caught(I.invoke('plugin:test|echo', {}, { headers: { 'a b': 'c' } })),
        };
      },
    };
    window.addEventListener('error', (e) => { note('error event', e.error); note('error text', e.message); });
    window.addEventListener('unhandledrejection', (e) => note('unhandled rejection', e.reason));
    return kit;
  }

  return kitFor(KEY, climbingHook);
})
