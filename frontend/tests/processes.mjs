// Real programs for the browser tests: child processes whose output is
// collected, a private home folder, and polling until something holds.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

// A child process whose output is collected; waitFor resolves with the first
// capture of a pattern once it appears. With keepStdin its standard input is
// a pipe left open (for programs that run until their input ends).
export function startProcess(file, args, env, { keepStdin = false } = {}) {
  const child = spawn(file, args, { env, stdio: [keepStdin ? "pipe" : "ignore", "pipe", "pipe"] });
  child.output = "";
  const waiters = [];
  const feed = (chunk) => {
    child.output += chunk;
    for (const w of waiters.slice()) {
      const m = w.pattern.exec(child.output);
      if (m) {
        waiters.splice(waiters.indexOf(w), 1);
        w.resolve(m[1]);
      }
    }
  };
  child.stdout.on("data", feed);
  child.stderr.on("data", feed);
  child.waitFor = (pattern, ms = 10000) => new Promise((resolve, reject) => {
    const m = pattern.exec(child.output);
    if (m) return resolve(m[1]);
    waiters.push({ pattern, resolve });
    setTimeout(() => reject(new Error(`${path.basename(file)}: no ${pattern} in:\n${child.output}`)), ms);
  });
  return child;
}

// Calls the sandbox's operator API at base (a function, as the address is
// known only once the sandbox runs) and answers the decoded body.
export function adminCaller(base) {
  return async (method, route, body) => {
    const res = await fetch(base() + "/admin/api/" + route, { method, body: body && JSON.stringify(body), headers: { "content-type": "application/json" } });
    if (!res.ok) throw new Error(`${method} ${route}: ${res.status}`);
    return res.json();
  };
}

// Calls the application's commands through the page server's API, as the
// page does; pageURL() gives the address the program printed, secret included.
export function pageCaller(pageURL) {
  return async (name, args = []) => {
    const url = new URL(pageURL());
    const res = await fetch(`${url.origin}/api/call/${name}`, {
      method: "POST",
      headers: { authorization: "Bearer " + url.searchParams.get("token"), "content-type": "application/json" },
      body: JSON.stringify(args),
    });
    if (res.status !== 200) throw new Error(`${name}: ${res.status} ${await res.text()}`);
    return res.json();
  };
}

export async function until(what, check, ms = 40000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await new Promise((r) => setTimeout(r, 150));
  }
}

// A temporary home with the folders the programs use, and the environment
// that points them there (never the real user's folders).
export function privateHome(prefix) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  for (const d of ["config/VedaduVevad", "state", "tmp", "run", "printed"]) fs.mkdirSync(path.join(home, d), { recursive: true, mode: 0o700 });
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, "config"),
    XDG_STATE_HOME: path.join(home, "state"),
    XDG_RUNTIME_DIR: path.join(home, "run"),
    TMPDIR: path.join(home, "tmp"),
  };
  return { home, env };
}

// The skip reason of a suite that runs the built programs: false when every
// one of them is built, so a suite is never skipped for any other reason.
export function unlessBuilt(...programs) {
  const missing = programs.filter((p) => !fs.existsSync(p)).map((p) => path.basename(p));
  return missing.length ? missing.join(" and ") + " not built" : false;
}
