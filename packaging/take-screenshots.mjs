// Takes the pictures that the AppStream metadata shows in software centres:
// the real management page, served by `vedadu-vevad-cli web` from a private
// home and paired with a local vedadu-sandbox, photographed in Chromium at
// the desktop window's size. Writes OUT_DIR/NAME.png for every shot below.
//   node packaging/take-screenshots.mjs BIN_DIR OUT_DIR
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

const [binDir, outDir] = process.argv.slice(2);
if (!binDir || !outDir) {
  console.error("usage: take-screenshots.mjs BIN_DIR OUT_DIR");
  process.exit(2);
}
const cli = path.join(binDir, "vedadu-vevad-cli");
const sandbox = path.join(binDir, "vedadu-sandbox");
const WINDOW = { width: 1000, height: 720 };

const home = fs.mkdtempSync(path.join(os.tmpdir(), "vv-shots-"));
for (const d of ["config", "state", "run", "tmp"]) fs.mkdirSync(path.join(home, d), { mode: 0o700 });
const env = {
  PATH: "/usr/bin:/bin",
  HOME: home,
  XDG_CONFIG_HOME: path.join(home, "config"),
  XDG_STATE_HOME: path.join(home, "state"),
  XDG_RUNTIME_DIR: path.join(home, "run"),
  TMPDIR: path.join(home, "tmp"),
  ORVENA_AGENT_LANG: "en",
};
const children = [];

// A child whose output is searched for the first capture of a pattern.
function start(file, args) {
  const child = spawn(file, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  children.push(child);
  let output = "";
  child.stdout.on("data", (c) => (output += c));
  child.stderr.on("data", (c) => (output += c));
  child.capture = (pattern) =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`${path.basename(file)}: no ${pattern} in:\n${output}`)), 20000);
      const look = () => {
        const m = pattern.exec(output);
        if (!m) return setTimeout(look, 50);
        clearTimeout(timer);
        resolve(m[1]);
      };
      look();
    });
  child.ended = new Promise((resolve) => child.on("exit", resolve));
  return child;
}

async function stop(child) {
  child.kill("SIGINT");
  await child.ended;
}

async function run(file, args) {
  const child = start(file, args);
  const code = await child.ended;
  if (code !== 0) throw new Error(`${path.basename(file)} ${args.join(" ")} exited ${code}`);
}

// One web run: opens the page, then takes each shot of views in turn.
async function photograph(browser, views) {
  const web = start(cli, ["web", "--listen", "127.0.0.1:0"]);
  const url = await web.capture(/(http:\/\/127\.0\.0\.1:\d+\/\?token=\S+)/);
  const context = await browser.newContext({ viewport: WINDOW, colorScheme: "light" });
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForSelector("#bootSplash", { state: "hidden" });
  for (const [name, reach] of Object.entries(views)) {
    await reach(page);
    await page.waitForTimeout(400);  // let transitions settle
    await page.screenshot({ path: path.join(outDir, name + ".png") });
  }
  await context.close();
  await stop(web);
}

let failed = false;
const browser = await chromium.launch({ executablePath: process.env.VV_CHROMIUM || "/usr/bin/chromium", args: ["--no-sandbox"] });
try {
  fs.mkdirSync(outDir, { recursive: true });
  const service = start(sandbox, ["--listen", "127.0.0.1:0"]);
  const server = await service.capture(/sandbox listening on (http:\/\/\S+)/);
  const code = await service.capture(/pairing code: (\S+)/);
  await fetch(server + "/admin/api/venue", { method: "POST", body: JSON.stringify({ name: "Café on the Square" }) });

  await photograph(browser, { pairing: async () => {} });
  await run(cli, ["pair", code, "--server", server, "--name", "front-desk"]);
  await photograph(browser, {
    home: (page) => page.waitForSelector("#tabBtnHome", { state: "visible" }),
    settings: (page) => page.click("#tabBtnSettings"),
  });
  await stop(service);
} catch (e) {
  console.error(e.message);
  failed = true;
} finally {
  await browser.close();
  for (const c of children) if (c.exitCode === null) c.kill("SIGKILL");
  fs.rmSync(home, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
