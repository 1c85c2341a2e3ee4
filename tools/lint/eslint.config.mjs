// ESLint for the scripts the program puts into pages (src/**/*.js). scripts/lint runs it from the
// repository's root, so the file patterns below are relative to that root.
import js from '@eslint/js';
import globals from 'globals';

// The host fills these in before a script reaches a page (src/bridge/scripts/page_scripts.cpp);
// in the source they stand where a value, a name or a whole script goes.
const placeholders = [
  '__TEMPLATE_coreScript__',
  '__TEMPLATE_documentHeader__',
  '__TEMPLATE_event__',
  '__TEMPLATE_eventInitScript__',
  '__TEMPLATE_fetchChannelDataCommand__',
  '__TEMPLATE_handlerId__',
  '__TEMPLATE_hostChannel__',
  '__TEMPLATE_ids__',
  '__TEMPLATE_invokeKey__',
  '__TEMPLATE_isolationOrigin__',
  '__TEMPLATE_listenerId__',
  '__TEMPLATE_listenersFunctionName__',
  '__TEMPLATE_listenersObjectName__',
  '__TEMPLATE_osName__',
  '__TEMPLATE_pathDelimiter__',
  '__TEMPLATE_pathSeparator__',
  '__TEMPLATE_patternRecord__',
  '__TEMPLATE_patternRouter__',
  '__TEMPLATE_patternScript__',
  '__TEMPLATE_payload__',
  '__TEMPLATE_payloadEncoder__',
  '__TEMPLATE_protocolScheme__',
  '__TEMPLATE_prototypeFreeze__',
  '__TEMPLATE_stampedHost__',
  '__TEMPLATE_target__',
  '__TEMPLATE_webviewLabel__',
  '__TEMPLATE_windowLabel__',
];

// Kept byte for byte as it was given to us: it only has to parse.
const givenVerbatim = ['src/program/download_notice.js'];

// Classic scripts run in a page; ES2022 is what Debian 12's first WebKitGTK (2.40) parses.
const pageScript = {
  ecmaVersion: 2022,
  sourceType: 'script',
  globals: globals.browser,
};

export default [
  {
    files: ['src/**/*.js'],
    ignores: givenVerbatim,
    languageOptions: {
      ...pageScript,
      globals: {
        ...globals.browser,
        ...Object.fromEntries(placeholders.map((name) => [name, 'readonly'])),
      },
    },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      ...js.configs.recommended.rules,
      // `catch (e) { fallback }` that ignores the error is how these scripts degrade on purpose.
      'no-unused-vars': ['error', { caughtErrors: 'none' }],
      // A script's own names must not land in the page's global scope, where the page's own
      // scripts would collide with them or could replace them.
      'no-implicit-globals': 'error',
    },
  },
  {
    files: givenVerbatim,
    languageOptions: pageScript,
  },
];
