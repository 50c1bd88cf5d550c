// Start-up time, opening time and memory of the desktop program, measured
// from outside: the page is watched through the web engine's remote
// debugging port (loopback only, which the window process inherits), memory
// is read from /proc/PID/smaps_rollup of every process of the program (the
// agent process, its window process and the web engine's helpers), and
// /proc/PID/maps says which of them have the web engine loaded.
//
//   node --experimental-websocket measure.mjs PROGRAM [--runs N] [--memory-runs N] [--hidden-wait S]
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createServer } from 'node:net';

const args = process.argv.slice(2);
const program = args[0];
const opt = (name, def) => {
  const i = args.indexOf(name);
  return i >= 0 ? Number(args[i + 1]) : def;
};
const runs = opt('--runs', 5);
const hiddenWait = opt('--hidden-wait', 90);
const memoryRuns = opt('--memory-runs', 5);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function freePort() {
  return new Promise((resolve) => {
    const s = createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

function privateHome() {
  const dir = mkdtempSync(join(tmpdir(), 'vv-measure-'));
  mkdirSync(join(dir, 'run'), { mode: 0o700 });
  return dir;
}

function start(home, port, args = []) {
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_STATE_HOME: join(home, 'state'),
    XDG_RUNTIME_DIR: join(home, 'run'),
    TMPDIR: home,
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
  };
  return spawn(program, args, { env, stdio: ['ignore', 'ignore', 'ignore'] });
}

// One evaluation in the page over the DevTools protocol; null when the page
// or the debugging port is not there (yet).
async function evaluate(port, expression) {
  let targets;
  try {
    targets = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
  } catch {
    return null;
  }
  const page = targets.find((t) => t.type === 'page' && t.url.startsWith('http://127.0.0.1:'));
  if (!page) return null;
  return new Promise((resolve) => {
    const ws = new WebSocket(page.webSocketDebuggerUrl);
    const done = (v) => {
      try { ws.close(); } catch {}
      resolve(v);
    };
    ws.onerror = () => done(null);
    ws.onopen = () =>
      ws.send(JSON.stringify({ id: 1, method: 'Runtime.evaluate',
                               params: { expression, awaitPromise: true, returnByValue: true } }));
    ws.onmessage = (m) => {
      const msg = JSON.parse(m.data);
      if (msg.id === 1) done(msg.result && msg.result.result ? msg.result.result.value : null);
    };
  });
}

// When the web engine began loading the page and when the first State went
// on screen, as the page marks it (milliseconds since the epoch); null before.
const drawnAt = `(() => {
  const mark = performance.getEntriesByName('first-state-drawn')[0];
  return mark ? [performance.timeOrigin, performance.timeOrigin + mark.startTime] : null;
})()`;

function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {}
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) || []));
  return all;
}

function memory(pid) {
  const rows = [];
  for (const p of descendants(pid)) {
    try {
      const rollup = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      const kb = (key) => Number((rollup.match(new RegExp(`^${key}:\\s+(\\d+)`, 'm')) || [0, 0])[1]);
      const cmd = readFileSync(`/proc/${p}/cmdline`, 'utf8').split('\0');
      const name = readFileSync(`/proc/${p}/comm`, 'utf8').trim();
      const type = (cmd.find((a) => a.startsWith('--type=')) || `--type=${name}`).slice(7);
      const engine = readFileSync(`/proc/${p}/maps`, 'utf8').includes('libQt6WebEngine');
      rows.push({ pid: p, type, engine, pss: kb('Pss'), anon: kb('Pss_Anon'), file: kb('Pss_File'), shmem: kb('Pss_Shmem') });
    } catch {}
  }
  return rows;
}

function report(title, rows) {
  const mb = (kb) => (kb / 1024).toFixed(1);
  console.log(`${title}:`);
  for (const r of rows)
    console.log(`  ${String(r.pid).padStart(7)} ${r.type.padEnd(16)} ${r.engine ? 'web engine' : '          '} PSS ${mb(r.pss).padStart(6)} MB  anon ${mb(r.anon).padStart(6)}  file ${mb(r.file).padStart(6)}  shmem ${mb(r.shmem).padStart(5)}`);
  const sum = (k) => rows.reduce((a, r) => a + r[k], 0);
  console.log(`  total of ${rows.length} processes: PSS ${mb(sum('pss'))} MB, anonymous ${mb(sum('anon'))} MB, file ${mb(sum('file'))} MB, shmem ${mb(sum('shmem'))} MB; with the web engine loaded: ${rows.filter((r) => r.engine).length}`);
  return sum('pss') / 1024;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The first non-null value of expression, or null after limitMs.
async function waitFor(port, expression, limitMs) {
  const until = Date.now() + limitMs;
  while (Date.now() < until) {
    const value = await evaluate(port, expression);
    if (value !== null && value !== undefined) return value;
    await sleep(50);
  }
  return null;
}

async function stop(child) {
  child.kill('SIGTERM');
  await new Promise((r) => child.once('exit', r));
}

// Start-up: from exec to the first State drawn, several runs in a row (the
// first one warms the file cache).
const times = [];
for (let i = 0; i < runs; i++) {
  const home = privateHome();
  const port = await freePort();
  // The page's own mark is compared with the moment of exec, so the polling
  // below adds nothing to the figure.
  const t0 = Date.now();
  const child = start(home, port);
  const at = await waitFor(port, drawnAt, 20000);
  await stop(child);
  rmSync(home, { recursive: true, force: true });
  if (at === null) {
    console.log(`run ${i + 1}: the first State was not drawn within 20 s`);
    process.exit(1);
  }
  const ms = at[1] - t0;
  times.push(ms);
  console.log(`start-up run ${i + 1}: ${ms.toFixed(0)} ms (the page began loading at ${(at[0] - t0).toFixed(0)} ms)`);
}
if (times.length > 1) console.log(`start-up, warm median: ${median(times.slice(1)).toFixed(0)} ms (target 600 ms)`);

// Opening: the program runs hidden (no window process); a second launch
// asks it for the window, the same way as the tray's Open does, and a
// window process is started. From that launch's exec to the first State
// drawn; the first run warms the file cache.
const opens = [];
for (let i = 0; i < runs; i++) {
  const home = privateHome();
  const port = await freePort();
  const child = start(home, port, ['--hidden']);
  const socket = join(home, 'run', 'io.corvathis.agent');
  for (let waited = 0; !existsSync(socket) && waited < 20000; waited += 50) await sleep(50);
  await sleep(1000);  // the agent's own start is over
  const t0 = Date.now();
  start(home, port);
  const at = await waitFor(port, drawnAt, 20000);
  await stop(child);
  rmSync(home, { recursive: true, force: true });
  if (at === null) {
    console.log(`open run ${i + 1}: the first State was not drawn within 20 s`);
    process.exit(1);
  }
  opens.push(at[1] - t0);
  console.log(`open run ${i + 1}: ${(at[1] - t0).toFixed(0)} ms`);
}
if (opens.length > 1) console.log(`open, warm median: ${median(opens.slice(1)).toFixed(0)} ms (target 500 ms)`);

// Memory: shown, then hidden long enough for the window's process to end.
const shown = [], hidden = [];
for (let i = 0; i < memoryRuns; i++) {
  const home = privateHome();
  const port = await freePort();
  const child = start(home, port);
  await waitFor(port, drawnAt, 20000);
  await sleep(10000);
  shown.push(report(`run ${i + 1}, shown (10 s after the first State)`, memory(child.pid)));
  await evaluate(port, `vvBridge.call('App.HideWindow').then(() => true)`);
  await sleep(hiddenWait * 1000);
  const rows = memory(child.pid);
  hidden.push(report(`run ${i + 1}, hidden for ${hiddenWait} s`, rows));
  await stop(child);
  rmSync(home, { recursive: true, force: true });
}
console.log(`memory, median of ${memoryRuns}: shown ${median(shown).toFixed(1)} MB PSS (target 200 MB), ` +
            `hidden ${median(hidden).toFixed(1)} MB PSS (target 60 MB)`);
