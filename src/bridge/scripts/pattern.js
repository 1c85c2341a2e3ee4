(function () {
  // Members first, so no part of the record stays mutable.
  function deepFreeze(value) {
    for (const name of Reflect.ownKeys(value)) {
      const member = value[name];
      if (member !== null && typeof member === 'object') {
        deepFreeze(member);
      }
    }
    return Object.freeze(value);
  }
  Object.defineProperty(window.__BRIDGE_INTERNALS__, '__BRIDGE_PATTERN__', {
    value: deepFreeze(__TEMPLATE_patternRecord__),
  });
})();
