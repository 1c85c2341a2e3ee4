// ESLint formatter: one line per finding, "file:line:column: rule: message", as the other gates
// of scripts/lint print theirs. A file that does not parse has no rule: it says "syntax".
const path = require('node:path');

module.exports = function (results, context) {
  const lines = [];
  for (const result of results) {
    const file = path.relative(context.cwd, result.filePath);
    for (const m of result.messages) {
      lines.push(`${file}:${m.line ?? 0}:${m.column ?? 0}: ${m.ruleId ?? 'syntax'}: ${m.message}`);
    }
  }
  return lines.length ? lines.join('\n') + '\n' : '';
};
