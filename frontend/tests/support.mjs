// Shared pieces of the browser tests: the page's files assembled into a
// folder, a loopback file server, Chromium through playwright-core, and a
// hook around the bridge object so tests can send events and stub answers.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { after, before } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const frontendDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
export const repoDir = path.resolve(frontendDir, "..");
export const buildDir = process.env.VV_BUILD_DIR || path.join(repoDir, "build");
const solidIcons = path.join(repoDir, "node_modules/@fortawesome/fontawesome-free/svgs/solid");

export function iconNames() {
  return fs.readFileSync(path.join(frontendDir, "icons.txt"), "utf8").split("\n").map((s) => s.trim()).filter(Boolean);
}

// The page's own files (not its tests or build files), relative to frontend/.
export function interfaceFiles() {
  return fs.readdirSync(frontendDir, { recursive: true })
    .filter((f) => !/^(tests|node_modules)(\/|$)|(^|\/)\.|CMakeLists\.txt$|\.cmake$|^icons\.txt$/.test(f))
    .filter((f) => fs.statSync(path.join(frontendDir, f)).isFile());
}

// The page's scripts and their text, text table included.
export function pageScripts() {
  return interfaceFiles().filter((f) => f.endsWith(".js") && f !== "preview-mock.js")
    .map((f) => ({ file: f, text: fs.readFileSync(path.join(frontendDir, f), "utf8") }));
}

// The file set as the programs embed it: our files, the listed icons, the
// app icon, and the build settings the build wrote. Each test process gets a
// folder of its own (suites run side by side), removed when it ends.
export function assembleSite() {
  fs.mkdirSync(path.join(buildDir, "frontend-test"), { recursive: true });
  const site = fs.mkdtempSync(path.join(buildDir, "frontend-test", "site-"));
  process.on("exit", () => fs.rmSync(site, { recursive: true, force: true }));
  fs.mkdirSync(path.join(site, "icons"), { recursive: true });
  for (const f of interfaceFiles()) {
    fs.mkdirSync(path.dirname(path.join(site, f)), { recursive: true });
    fs.copyFileSync(path.join(frontendDir, f), path.join(site, f));
  }
  fs.copyFileSync(path.join(buildDir, "frontend", "build-settings.js"), path.join(site, "build-settings.js"));
  for (const name of iconNames()) fs.copyFileSync(path.join(solidIcons, name + ".svg"), path.join(site, "icons", name + ".svg"));
  const appSvg = fs.existsSync(path.join(repoDir, "desktop/icons/app.svg")) ? path.join(repoDir, "desktop/icons/app.svg") : path.join(frontendDir, "logo.svg");
  execFileSync("rsvg-convert", ["-w", "128", "-h", "128", "-o", path.join(site, "appicon.png"), appSvg]);
  return site;
}

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml", ".png": "image/png" };

// Serves a folder on 127.0.0.1; unknown paths (runtime.js in preview) are 404.
export async function serveFolder(root) {
  const server = http.createServer((req, res) => {
    const rel = decodeURIComponent(new URL(req.url, "http://x").pathname).replace(/^\/+/, "") || "index.html";
    const file = path.resolve(root, rel);
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-type": TYPES[path.extname(file)] || "application/octet-stream" });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((r) => server.close(r)) };
}

// Everything but loopback goes to a proxy at a closed loopback port: the
// browser's own background services (autofill, updates) would otherwise
// look up their servers on every run. A proxy also spares the browser its
// own name lookups, which it leaves to the proxy.
const LOOPBACK_ONLY = "--proxy-server=http://127.0.0.1:9";

export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.VV_CHROMIUM || "/usr/bin/chromium",
    args: ["--no-sandbox", LOOPBACK_ONLY],
  });
}

// Installed before any page script: wraps whatever bridge object the page
// gets, records calls, lets a test replace answers and deliver events.
function bridgeHook() {
  let real = null;
  const handlers = {};
  window.__calls = [];
  window.__stubs = {};
  window.__emit = (name, data) => (handlers[name] || []).forEach((h) => h({ name, data }));
  const wrapped = {
    call(qualified, ...args) {
      const method = String(qualified).split(".").pop();
      window.__calls.push({ method, args });
      const stub = window.__stubs[method];
      if (stub !== undefined) return Promise.resolve(typeof stub === "function" ? stub(...args) : JSON.parse(JSON.stringify(stub)));
      return real.call(qualified, ...args);
    },
    on(name, handler) {
      (handlers[name] = handlers[name] || []).push(handler);
      return real.on(name, handler);
    },
  };
  Object.defineProperty(window, "vvBridge", {
    configurable: true,
    get: () => (real ? wrapped : undefined),
    set: (value) => {
      real = value;
    },
  });
}

// before(page), when given, runs once the hook is in and before navigation
// (to add init scripts or routes of its own).
export async function openPage(browser, url, { width = 1000, height = 720, colorScheme = "light", hook = true, before } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, colorScheme });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  if (hook) await page.addInitScript(bridgeHook);
  if (before) await before(page);
  await page.goto(url);
  await page.waitForSelector("#bootSplash", { state: "hidden" });
  page.errors = errors;
  return page;
}

// Waits until the page shows what it will show: every animation or
// transition that ends has ended, every icon on screen has been fetched, and
// a frame has been drawn since.
export async function settled(page) {
  await page.evaluate(async () => {
    const finite = () => document.getAnimations().filter((a) => a.playState === "running" && a.effect && a.effect.getComputedTiming().iterations !== Infinity);
    for (let running = finite(); running.length; running = finite()) await Promise.all(running.map((a) => a.finished.catch(() => {})));
    // Each icon on screen is fetched here too, sharing the mask's fetch: the
    // page's resource timing entries do not always list the masks' fetches
    // (seen with two browsers busy at once), which left a wait on them
    // waiting for ever.
    const masks = [...document.querySelectorAll("[data-icon]")].filter((n) => n.getClientRects().length)
      .map((n) => getComputedStyle(n).webkitMaskImage.match(/^url\("?(.*?)"?\)$/)).filter(Boolean).map((m) => m[1]);
    const waiting = new Set(masks);
    const loads = [...waiting].map((src) => new Promise((done) => {
      const img = new Image();
      img.onload = img.onerror = () => done(waiting.delete(src));
      img.src = src;
    }));
    const limit = new Promise((_, fail) => setTimeout(() => fail(new Error(`icons never loaded: ${[...waiting].join(", ")}`)), 15000));
    await Promise.race([Promise.all(loads), limit]);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  });
}

// The text table of texts.js, read without running the page.
export function textTable() {
  const src = fs.readFileSync(path.join(frontendDir, "texts.js"), "utf8");
  const start = src.indexOf("const I18N = {");
  const end = src.indexOf("\n};", start);
  return new Function(src.slice(start, end + 3) + "\nreturn I18N;")();
}

// Sends a "state" event built from the page's current state plus changes.
export async function pushState(page, changes) {
  await page.evaluate(async (c) => {
    const s = await window.vvBridge.call("App.State");
    window.__emit("state", Object.assign(s, c));
  }, changes);
}

// What a printer row and a venue printer card show, read in the page.
export const printerRowFacts = (r) => ({
  name: r.querySelector(".printer-name").textContent,
  sub: r.querySelector(".printer-main > .muted").textContent,
  dot: r.querySelector(".dot").className,
  status: r.querySelector(".printer-health").textContent,
});

export function venueCards(page) {
  return page.$$eval("#venuePrinterList .item-card", (cards) => cards.map((c) => ({
    title: c.querySelector(".item-title").textContent,
    dot: c.querySelector(".dot").className,
    status: c.querySelector(".item-status").textContent,
  })));
}

export async function texts(page, selector) {
  return page.$$eval(selector, (nodes) => nodes.filter((n) => n.offsetParent !== null).map((n) => n.textContent.trim()));
}

// The preview site served from a private folder and one browser, shared by
// every test of the calling file.
export function usePreviewSite() {
  const site = {};
  before(async () => {
    site.server = await serveFolder(assembleSite());
    site.browser = await launchBrowser();
  });
  after(async () => {
    await site.browser?.close();
    await site.server?.close();
  });
  return site;
}
