// Times the receiptline library turning the sample receipt's content into
// text-mode ESC/POS, the peer figure for scripts/bench. Prints one line:
// "receiptline: <wall> us per receipt, <cpu> us cpu (...)", both in
// microseconds; cpu is the process's CPU time.
'use strict';
const fs = require('fs');
const path = require('path');
const receiptline = require('receiptline');

const root = path.join(__dirname, '..');
const doc = JSON.parse(fs.readFileSync(path.join(root, 'examples', 'receipt.json'), 'utf8'));

// Characters that receiptline gives a meaning to are escaped.
const esc = (s) => String(s || '').replace(/[\\|{}~_"`^]/g, (c) => '\\' + c).replace(/^([-=]+)$/, '\\$1');

function style(b, text) {
  let t = esc(text);
  if (b.bold) t = '"' + t + '"';
  if (b.size === 'large') t = '^' + t;
  return t;
}

// The same blocks as receiptline markdown: rows as two columns, separators
// as rules, alignment through the column pipes, the cut at the end.
function toMarkdown(d) {
  const lines = [];
  for (const b of d.blocks) {
    switch (b.t) {
      case 'text':
        if (!b.text) break;
        if (b.align === 'center') lines.push(style(b, b.text));
        else if (b.align === 'right') lines.push(style(b, b.text) + '|');
        else lines.push('|' + style(b, b.text));
        break;
      case 'row':
        lines.push(b.right ? style(b, b.left) + ' | ' + style(b, b.right) : '|' + style(b, b.left));
        break;
      case 'sep':
        lines.push('---');
        break;
      case 'feed':
        lines.push('');
        break;
    }
  }
  if (d.cut) lines.push('=');
  return lines.join('\n');
}

const printer = { cpl: 48, encoding: 'multilingual', command: 'escpos' };

function run() {
  return receiptline.transform(toMarkdown(doc), printer);
}

const warm = run();
if (!warm || warm.length === 0) throw new Error('receiptline produced nothing');
for (let i = 0; i < 200; i++) run();

const minMs = Number(process.env.VV_BENCH_MIN_MS || 2000);
let n = 0;
const cpuStart = process.cpuUsage();
const start = process.hrtime.bigint();
let elapsed = 0n;
while (elapsed < BigInt(minMs) * 1000000n) {
  for (let i = 0; i < 50; i++) run();
  n += 50;
  elapsed = process.hrtime.bigint() - start;
}
const cpu = process.cpuUsage(cpuStart);
const us = Number(elapsed) / 1000 / n;
const cpuUs = (cpu.user + cpu.system) / n;
console.log(`receiptline: ${us.toFixed(1)} us per receipt, ${cpuUs.toFixed(1)} us cpu (${n} runs, ${warm.length} bytes of ESC/POS)`);
