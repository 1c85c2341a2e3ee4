// The core of the page bridge, run as one function scope.
(function () {
  __TEMPLATE_prototypeFreeze__
  __TEMPLATE_patternScript__
  __TEMPLATE_patternRouter__
  __TEMPLATE_coreScript__
  __TEMPLATE_eventInitScript__
})();
