// Module `path`: the platform's path separator and list delimiter.
(function () {
  window.__BRIDGE_INTERNALS__.plugins.path = {
    sep: __TEMPLATE_pathSeparator__,
    delimiter: __TEMPLATE_pathDelimiter__,
  };
})();
