// Printers plugged into this computer and printing a picture again, against
// the real application: `vedadu-vevad-cli web` with the sandbox service and
// private schedulers whose only backends are stand-ins. The "usb" backend
// announces the devices listed in a file (so a test can plug one in) and
// appends what it is sent to another; a failing "serial" and a slow
// "parallel" backend cost nothing but their own entries. One scheduler
// lets anyone add printers, the other lets nobody.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pageCaller, privateHome, startProcess, unlessBuilt, until } from "./processes.mjs";
import { buildDir, launchBrowser, openPage, settled, textTable } from "./support.mjs";

const I18N = textTable();
const bin = path.join(buildDir, "bin");
const cli = path.join(bin, "vedadu-vevad-cli");
const sandboxBin = path.join(bin, "vedadu-sandbox");
const privateCups = path.join(bin, "vv_private_cups");
const shots = path.join(buildDir, "frontend-test", "attached");

const skip = unlessBuilt(cli, sandboxBin, privateCups);

const EPSON = "usb://EPSON/TM-T20III?serial=A1";
const STAR = "usb://Star/TSP143?serial=B2";
const DEVICE_LINES = {
  [EPSON]: `direct ${EPSON} "EPSON TM-T20III" "EPSON TM-T20III" "MFG:EPSON;CMD:ESCPOS;MDL:TM-T20III;CLS:PRINTER;" ""`,
  [STAR]: `direct ${STAR} "Star TSP143" "Star TSP143 (USB)" "MANUFACTURER:Star;MODEL:TSP143IIIU;CLASS:PRINTER;" ""`,
};

describe("printers plugged into this computer, in the real application", { skip }, () => {
  let home;
  let env;
  let devices;
  let received;
  let web;
  let pageURL;
  let browser;
  let page;
  const schedulers = {};
  const schedulerProcesses = [];
  const processes = [];

  const start = (file, args, extra = {}) => {
    const child = startProcess(file, args, { ...env, ...extra });
    processes.push(child);
    return child;
  };
  const callAPI = pageCaller(() => pageURL);

  // A scheduler with the stand-in backends and the given policy rules.
  async function startScheduler(name, policy) {
    const args = ["0"];
    for (const scheme of ["usb", "serial", "parallel"]) args.push("--backend", `${scheme}=${path.join(home, scheme + ".sh")}`);
    if (policy) {
      fs.writeFileSync(path.join(home, name + ".policy"), policy);
      args.push("--policy", path.join(home, name + ".policy"));
    }
    // It runs until its standard input ends, then takes its scheduler along.
    const cups = startProcess(privateCups, args, env, { keepStdin: true });
    schedulerProcesses.push(cups);
    schedulers[name] = await cups.waitFor(/^CUPS_SERVER=(\S+)$/m, 30000);
  }

  // The agent's page server on one scheduler, and a page open on it.
  async function openOn(scheduler) {
    if (web) {
      const gone = new Promise((resolve) => web.once("exit", resolve));
      web.kill("SIGTERM");
      await gone;
      await page.context().close();
    }
    web = start(cli, ["web", "--listen", "127.0.0.1:0"], { CUPS_SERVER: schedulers[scheduler] });
    pageURL = await web.waitFor(/^(http:\/\/127\.0\.0\.1:\d+\/\?token=\S+)$/m, 20000);
    return pageURL;
  }

  const plugIn = (...uris) => fs.writeFileSync(devices, uris.map((u) => DEVICE_LINES[u] + "\n").join(""));
  const rows = () => page.$$eval("#attachedRows .printer-row", (items) => items.map((r) => ({
    name: r.querySelector(".printer-name").textContent,
    uri: r.querySelector(".muted").textContent,
    button: r.querySelector(".btn").getAttribute("aria-label"),
  })));
  const calls = (method) => page.evaluate((m) => window.__calls.filter((c) => c.method === m).length, method);
  const setupButton = (uri) => page.locator("#attachedRows .printer-row", { has: page.locator(`.muted:text-is("${uri}")`) }).locator(".btn");
  const toastTexts = () => page.$$eval("#toastRoot .toast .toast-text", (n) => n.map((x) => x.textContent));
  const receivedBytes = () => (fs.existsSync(received) ? fs.readFileSync(received) : Buffer.alloc(0));

  before(async () => {
    ({ home, env } = privateHome("vv-attached-"));
    devices = path.join(home, "devices");
    received = path.join(home, "received");
    fs.writeFileSync(path.join(home, "usb.sh"), [
      `if [ $# -eq 0 ]; then cat '${devices}' 2>/dev/null; exit 0; fi`,
      `if [ -n "$6" ]; then cat "$6"; else cat; fi >> '${received}'`,
    ].join("\n"));
    fs.writeFileSync(path.join(home, "serial.sh"), "echo 'not a device line'\nexit 1");
    fs.writeFileSync(path.join(home, "parallel.sh"), "sleep 300\necho 'direct parallel:/dev/lp9 \"Slow\" \"Slow\" \"\" \"\"'");
    await startScheduler("open", "");
    await startScheduler("refusing", "<Limit CUPS-Add-Modify-Printer>\nRequire user no-such-user\n</Limit>");

    const sandbox = start(sandboxBin, ["--listen", "127.0.0.1:0"]);
    const server = await sandbox.waitFor(/listening on (\S+)/);
    const code = await sandbox.waitFor(/pairing code: (\S+)/);
    fs.writeFileSync(path.join(home, "config/VedaduVevad/config.json"), JSON.stringify({ server, language: "en" }));
    const url = await openOn("open");
    assert.equal((await callAPI("Pair", [code, "Front till"])).ok, true);
    fs.mkdirSync(shots, { recursive: true });
    browser = await launchBrowser();
    page = await openPage(browser, url, { width: 1000, height: 900 });
    await page.waitForSelector("#sidebar:not([hidden])");
  });

  after(async () => {
    await browser?.close();
    for (const p of processes.reverse()) p.kill("SIGTERM");
    await Promise.all(schedulerProcesses.map((cups) => {
      const gone = cups.exitCode === null ? new Promise((resolve) => cups.once("exit", resolve)) : null;
      cups.stdin.end();
      return gone;
    }));
    if (home) fs.rmSync(home, { recursive: true, force: true });
  });

  test("a printer plugged in while the tab is shown appears without a Refresh; nothing is asked on another tab", async (t) => {
    await page.click("#tabBtnPrinters");
    // Asked again and again, with nothing plugged in: the card stays away.
    await until("a second question", async () => (await calls("AttachedPrinters")) >= 2, 20000);
    assert.ok(await page.isHidden("#attachedCard"));

    plugIn(EPSON, STAR);
    const plugged = Date.now();
    await page.waitForSelector("#attachedRows .printer-row", { timeout: 60000 });
    const seconds = (Date.now() - plugged) / 1000;
    t.diagnostic(`shown ${seconds} s after it was plugged in`);
    assert.ok(await page.isVisible("#attachedCard"));
    assert.equal(await page.textContent("#attachedCard .card-title"), I18N.en.attached_printers);
    assert.deepEqual(await rows(), [
      { name: "EPSON TM-T20III", uri: EPSON, button: I18N.en.setup_printer_named.replace("{name}", "EPSON TM-T20III") },
      { name: "Star TSP143IIIU", uri: STAR, button: I18N.en.setup_printer_named.replace("{name}", "Star TSP143IIIU") },
    ], `shown after ${seconds} s`);
    assert.ok(await page.isHidden("#attachedProblem"), "the failing and the slow backend cost only their entries");

    // On the home tab the page's own State refresh goes on; plugged-in
    // printers are not asked for.
    await page.click("#tabBtnHome");
    const asked = await calls("AttachedPrinters");
    const states = await calls("State");
    await until("the page's next State refresh", async () => (await calls("State")) > states, 40000);
    assert.equal(await calls("AttachedPrinters"), asked);
  });

  test("Set up makes a checked queue named from the model, and its test print reaches the device", async () => {
    await page.click("#tabBtnPrinters");
    await setupButton(EPSON).click();
    await page.waitForSelector("#attachedDone:not([hidden])", { timeout: 40000 });
    assert.equal(await page.textContent("#attachedDoneText"), I18N.en.printer_set_up.replace("{name}", "EPSON_TM-T20III"));
    assert.equal(await page.textContent("#attachedDoneCheck"), `EPSON TM-T20III · ${I18N.en.health_ready}`);
    assert.deepEqual((await rows()).map((r) => r.uri), [STAR], "a device with a queue is not offered again");
    // The scheduler has an enabled raw queue for the device.
    const lpstat = spawnSync("lpstat", ["-v", "EPSON_TM-T20III", "-p", "EPSON_TM-T20III"], { env: { ...env, CUPS_SERVER: schedulers.open }, encoding: "utf8" });
    assert.match(lpstat.stdout, new RegExp(`device for EPSON_TM-T20III: ${EPSON.replace(/[?]/g, "\\$&")}`));
    assert.match(lpstat.stdout, /printer EPSON_TM-T20III is idle\.\s+enabled/);

    await page.locator("#attachedDone").screenshot({ path: path.join(shots, "set-up-en.png") });
    await page.click("#attachedTestBtn");
    await until("the test page's toast", async () => (await toastTexts()).includes(I18N.en.test_sent), 40000);
    await until("the test page at the device", () => receivedBytes().length > 0, 40000);
    const s = await callAPI("State");
    assert.ok(s.printers.includes("EPSON_TM-T20III"), "the queue is one of this computer's printers");
  });

  test("Print again from the picture dialog sends the same dots to the job's printer; the table shows the reprint", async () => {
    // The test page printed through the raw queue, whole.
    const first = await until("the whole test page", async () => {
      const s = await callAPI("State");
      const job = (s.jobs || []).find((j) => j.printer === "EPSON_TM-T20III" && j.image > 0);
      const bytes = receivedBytes();
      return job && bytes.length > 0 && bytes;
    }, 40000);
    await page.click("#tabBtnHome");
    const thumb = page.locator("#jobsBody tr", { has: page.locator(".job-device:text-is('EPSON TM-T20III')") }).locator(".job-thumb").first();
    await thumb.waitFor({ state: "visible", timeout: 40000 });
    await thumb.click();
    await page.waitForSelector("#jobAgain:not([hidden])");
    assert.equal(await page.inputValue("#jobAgainPrinter"), "EPSON_TM-T20III", "the job's own printer is chosen");
    assert.equal(await page.textContent("#jobAgainBtn"), I18N.en.print_again);
    await settled(page);
    await page.locator("#jobModal .dialog").screenshot({ path: path.join(shots, "print-again-en.png") });
    await page.click("#jobAgainBtn");
    await until("the reprint's toast", async () => (await toastTexts()).includes(I18N.en.print_again_sent.replace("{name}", "EPSON TM-T20III")), 40000);
    await until("the reprint at the device", () => receivedBytes().length >= 2 * first.length, 40000);
    assert.ok(receivedBytes().equals(Buffer.concat([first, first])), "the same dots once more");

    await page.keyboard.press("Escape");
    const reprint = page.locator("#jobsBody tr", { has: page.locator(".job-reprint:not([hidden])") });
    await reprint.first().waitFor({ timeout: 20000 });
    assert.equal(await reprint.count(), 1);
    assert.equal(await reprint.locator(".job-reprint").textContent(), I18N.en.job_reprint);
    assert.equal(await reprint.locator(".job-device").textContent(), "EPSON TM-T20III");
    await settled(page);
    await page.locator("#jobsTable").screenshot({ path: path.join(shots, "reprint-row-en.png") });
  });

  test("where this user may not add printers, Set up says so in the page's language with the administrator's commands", async () => {
    const url = await openOn("refusing");
    page = await openPage(browser, url, { width: 1000, height: 900 });
    // The command line's words for the same device, the commands as they are.
    const cliSays = spawnSync(cli, ["setup-printer", EPSON], { env: { ...env, CUPS_SERVER: schedulers.refusing }, encoding: "utf8" });
    assert.equal(cliSays.status, 1, cliSays.stdout + cliSays.stderr);
    const commands = (cliSays.stdout + cliSays.stderr).split("\n").filter((l) => l.startsWith("  ")).map((l) => l.trim());
    assert.ok(commands.some((c) => c.includes("lpadmin -p EPSON_TM-T20III")), commands.join("\n"));

    for (const [lang, theme] of [["ru", "light"], ["en", "dark"], ["ka", "light"]]) {
      await callAPI("SetLanguage", [lang]);
      await callAPI("SetTheme", [theme]);
      await page.waitForFunction(([l, th]) => document.documentElement.lang === l && document.documentElement.dataset.theme === th, [lang, theme], { timeout: 20000 });
      await page.click("#tabBtnHome");
      await page.click("#tabBtnPrinters");
      await setupButton(EPSON).waitFor({ timeout: 60000 });
      await setupButton(EPSON).click();
      await page.waitForSelector("#attachedProblem:not([hidden])", { timeout: 40000 });
      assert.equal(await page.textContent("#attachedCard .card-title"), I18N[lang].attached_printers);
      assert.equal(await page.textContent("#attachedProblemText"), I18N[lang].err_not_allowed);
      assert.deepEqual(await page.$$eval("#attachedCommands .command", (n) => n.map((x) => x.textContent)), commands);
      assert.equal(await page.$eval("#attachedCommands", (n) => getComputedStyle(n).userSelect), "text", "the commands can be copied");
      assert.equal(await page.locator("input[type=password]").count(), 0, "no password is asked for");
      assert.deepEqual(await page.$$eval("#attachedRows .btn", (n) => n.map((b) => b.textContent)), [I18N[lang].setup_printer, I18N[lang].setup_printer]);
      await settled(page);
      await page.locator("#attachedCard").screenshot({ path: path.join(shots, `not-allowed-${lang}-${theme}.png`) });
    }
    const queues = spawnSync("lpstat", ["-v"], { env: { ...env, CUPS_SERVER: schedulers.refusing }, encoding: "utf8" });
    assert.doesNotMatch(queues.stdout, /usb:/, "the refusing scheduler has no queue for the devices");
  });
});
