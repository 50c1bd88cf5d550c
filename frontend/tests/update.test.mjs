// Self-update through the page against real releases: the release tarball
// of this build, unpacked into a private folder and running its own
// `vedadu-vevad-cli web`, and the next patch release published on the
// sandbox. scripts/package and scripts/package --next make the tarballs.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { privateHome, startProcess, until } from "./processes.mjs";
import { buildDir, launchBrowser, textTable } from "./support.mjs";

const I18N = textTable();
const sandboxBin = path.join(buildDir, "bin", "vedadu-sandbox");
const releaseName = (v) => `vedadu-vevad-${v}-linux-amd64`;
const tarball = (v) => path.join(buildDir, "packages", releaseName(v) + ".tar.gz");

function versions() {
  const cmake = fs.readFileSync(path.join(buildDir, "CMakeCache.txt"), "utf8");
  const current = (/^VV_VERSION:STRING=(\d+\.\d+\.\d+)$/m.exec(cmake) || [])[1];
  if (!current) return {};
  const parts = current.split(".");
  parts[2] = String(Number(parts[2]) + 1);
  return { current, next: parts.join(".") };
}
const { current, next } = versions();
const missing = [current, next].filter((v) => !v || !fs.existsSync(tarball(v)));
const skip = !fs.existsSync(sandboxBin) ? "vedadu-sandbox is not built"
  : missing.length ? `no release tarballs in ${path.join(buildDir, "packages")} (scripts/package, scripts/package --next)` : false;

describe("updating from the page", { skip }, () => {
  let home;
  let env;
  let sandbox;
  let web;
  let admin;
  let folder;
  let browser;
  let page;

  const adminCall = async (method, route, body) => {
    const res = await fetch(admin + "/admin/api/" + route, { method, body: body && JSON.stringify(body), headers: { "content-type": "application/json" } });
    assert.ok(res.ok, `${method} ${route}: ${res.status}`);
    return res.json();
  };
  const marked = () => (/^version=(.*)$/m.exec(fs.readFileSync(path.join(folder, ".vedadu-vevad-release"), "utf8")) || [])[1];
  const toastTexts = () => page.$$eval("#toastRoot .toast-text", (els) => els.map((e) => e.textContent));
  // The updater's own words, behind each toast's Details.
  const toastDetails = () => page.$$eval("#toastRoot .details-text", (els) => els.map((e) => e.textContent));

  before(async () => {
    ({ home, env } = privateHome("vv-update-"));
    const apps = path.join(home, "apps");
    fs.mkdirSync(apps);
    execFileSync("tar", ["-xzf", tarball(current), "-C", apps]);
    folder = path.join(apps, releaseName(current));
    sandbox = startProcess(sandboxBin, ["--listen", "127.0.0.1:0"], env);
    const server = await sandbox.waitFor(/listening on (\S+)/);
    // The code the sandbox printed, as a user would copy it.
    const code = await sandbox.waitFor(/pairing code: (\S+)/);
    admin = "http://127.0.0.1:" + server.split(":").pop();
    fs.writeFileSync(path.join(home, "config/VedaduVevad/config.json"), JSON.stringify({ server }));
    web = startProcess(path.join(folder, "vedadu-vevad-cli"), ["web", "--listen", "127.0.0.1:0"], env);
    const pageURL = await web.waitFor(/^(http:\/\/127\.0\.0\.1:\d+\/\?token=\S+)$/m);
    browser = await launchBrowser();
    page = await (await browser.newContext({ viewport: { width: 1000, height: 720 } })).newPage();
    await page.goto(pageURL);
    await page.fill("#code", code);
    await page.click("#pairBtn");
    await page.waitForSelector("#sidebar:not([hidden])", { timeout: 25000 });
    assert.equal(await page.textContent("#version"), current);
    await adminCall("POST", "releases", { version: next, file: tarball(next) });
  });

  after(async () => {
    await browser?.close();
    // The restart replaces the program in the same process, so this also
    // stops the updated one.
    for (const p of [web, sandbox]) p?.kill("SIGTERM");
    if (home) fs.rmSync(home, { recursive: true, force: true });
  });

  test("the check finds the release and the panel offers it", async () => {
    await page.click("#tabBtnAbout");
    await page.click("#updateCheckBtn");
    await until("the found toast", async () => (await toastTexts()).includes(I18N.en.update_found.replace("{latest}", next)));
    await page.waitForSelector("#updateBanner:not([hidden])");
    assert.match(await page.textContent("#updateText"), new RegExp(`v${next.replaceAll(".", "\\.")}`));
  });

  // What the page shows of a failed install; that the release stays is the
  // end-to-end test's concern.
  test("a download that fails its digest is told, and the update can be tried again", async () => {
    await adminCall("POST", "releases/faults", { wrong_digest: true });
    await page.click("#updateBtn");
    await until("the failure toast", async () => (await toastTexts()).includes(I18N.en.update_failed), 60000);
    assert.ok((await toastDetails()).includes("artifact digest mismatch"), (await toastDetails()).join(" | "));
    assert.equal(await page.textContent("#version"), current);
    assert.ok(await page.isEnabled("#updateBtn"));
  });

  test("the update installs, restarts, and the open page shows the new version", async () => {
    await adminCall("POST", "releases/faults", { wrong_digest: false });
    await page.click("#updateBtn");
    await until("the new version in the page", async () => (await page.textContent("#version").catch(() => "")) === next, 90000);
    assert.equal(marked(), next);
    assert.deepEqual(fs.readdirSync(path.dirname(folder)), [releaseName(current)]);
    // The session survived the restart: commands still answer.
    const state = await page.evaluate(() => window.vvBridge.call("App.State"));
    assert.equal(state.version, next);
    assert.equal(state.paired, true);
  });
});
