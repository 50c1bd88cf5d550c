// The page against the real application: `vedadu-vevad-cli web` with the
// sandbox service and a virtual network printer, all on loopback, in a
// private home folder.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { privateHome, startProcess, unlessBuilt, until } from "./processes.mjs";
import { buildDir, launchBrowser, textTable } from "./support.mjs";

const I18N = textTable();
const bin = path.join(buildDir, "bin");
const cli = path.join(bin, "vedadu-vevad-cli");
const sandboxBin = path.join(bin, "vedadu-sandbox");

const skip = unlessBuilt(cli, sandboxBin);

describe("the real application through the browser front end", { skip }, () => {
  let home;
  let env;
  let sandbox;
  let printer;
  let web;
  let admin;
  let printerAddr;
  let code;
  let pageURL;
  let browser;
  let page;
  const printed = () => fs.readdirSync(path.join(home, "printed")).filter((f) => f.endsWith(".png"));

  const adminCall = async (method, route, body) => {
    const res = await fetch(admin + "/admin/api/" + route, { method, body: body && JSON.stringify(body), headers: { "content-type": "application/json" } });
    assert.ok(res.ok, `${method} ${route}: ${res.status}`);
    return res.json();
  };

  before(async () => {
    ({ home, env } = privateHome("vv-front-"));
    sandbox = startProcess(sandboxBin, ["--listen", "127.0.0.1:0"], env);
    const server = await sandbox.waitFor(/listening on (\S+)/);
    // The code the sandbox printed, as a user would copy it.
    code = await sandbox.waitFor(/pairing code: (\S+)/);
    admin = "http://127.0.0.1:" + server.split(":").pop();
    printer = startProcess(cli, ["virtual-printer", "--listen", "127.0.0.1:0", "--out", path.join(home, "printed")], env);
    printerAddr = await printer.waitFor(/listening on (\S+)/);
    fs.writeFileSync(path.join(home, "config/VedaduVevad/config.json"), JSON.stringify({ server }));
    web = startProcess(cli, ["web", "--listen", "127.0.0.1:0"], env);
    pageURL = await web.waitFor(/^(http:\/\/127\.0\.0\.1:\d+\/\?token=\S+)$/m);
    browser = await launchBrowser();
    const context = await browser.newContext({ viewport: { width: 1000, height: 720 } });
    page = await context.newPage();
  });

  after(async () => {
    await browser?.close();
    for (const p of [web, printer, sandbox]) p?.kill("SIGTERM");
    if (home) fs.rmSync(home, { recursive: true, force: true });
  });

  test("a reload fetches only the page and the State; the files come from the browser's cache", async (t) => {
    const drawnMs = () => page.evaluate(() => performance.getEntriesByName("first-state-drawn")[0].startTime);
    await page.goto(pageURL);
    await page.waitForSelector("#bootSplash", { state: "hidden" });
    const cold = await drawnMs();
    await page.reload();
    await page.waitForSelector("#bootSplash", { state: "hidden" });
    assert.ok(await page.isVisible("#viewPair"));
    const fetched = await page.evaluate(() => performance.getEntriesByType("resource").concat(performance.getEntriesByType("navigation"))
      .map((e) => ({ path: new URL(e.name).pathname, sent: e.transferSize, size: e.decodedBodySize })));
    const files = fetched.filter((e) => e.path.startsWith("/r/"));
    assert.ok(files.some((e) => e.path.endsWith("/main.js")), JSON.stringify(fetched));
    assert.deepEqual(files.filter((e) => e.sent > 0).map((e) => e.path), []);
    t.diagnostic(`first load (new renderer, token redirect) ${cold.toFixed(0)} ms; after a reload ${(await drawnMs()).toFixed(0)} ms`);
    const bytes = files.filter((e) => /\.(js|css)$/.test(e.path)).reduce((sum, e) => sum + e.size, 0);
    t.diagnostic(`HTML+JS+CSS kept by the browser: ${(bytes / 1024).toFixed(1)} KiB`);
  });

  test("a wrong code shows its error once, below the fields; the right one the dashboard", async () => {
    await page.fill("#code", "zzzz9999");
    await page.click("#pairBtn");
    await page.waitForSelector("#pairError:not([hidden])", { timeout: 25000 });
    assert.equal(await page.textContent("#pairError"), I18N.en.err_bad_code);
    await page.waitForSelector("#pairBtn:not([aria-busy])");
    assert.equal(await page.locator("#toastRoot .toast").count(), 0, "not a second time in a toast");
    await page.fill("#code", code.toLowerCase());
    await page.fill("#name", "Front till");
    await page.click("#pairBtn");
    await page.waitForSelector("#sidebar:not([hidden])", { timeout: 25000 });
    assert.ok(await page.isVisible("#viewReady"));
    const devices = await adminCall("GET", "devices");
    assert.equal(devices.devices.at(-1).name, "Front till");
  });

  test("a queued receipt shows in the jobs table; the test print reaches the printer", async () => {
    await adminCall("POST", "config", { printer: "tcp://" + printerAddr, paper_width: 80, poll_seconds: 1 });
    // The agent takes the printer over with its next heartbeat.
    await page.waitForSelector(`#printerRows .printer-name[title="tcp://${printerAddr}"]`, { state: "attached", timeout: 40000 });
    const { job } = await adminCall("POST", "jobs", { sample: "receipt", type: "receipt" });
    const id = String(job.job.id);
    await page.waitForSelector(`#jobsBody td.job-id:text-is("${id}")`, { timeout: 30000 });
    await until("the receipt's picture", () => printed().length >= 1);

    const before = printed().length;
    await page.click("#quickTest");
    await page.waitForSelector("#toastRoot .toast-success");
    await until("the test page's picture", () => printed().length > before);
  });

  test("network printers are added and removed", async () => {
    await page.click("#tabBtnPrinters");
    await page.fill("#lanAddr", "127.0.0.1:9");
    await page.click("#lanAddBtn");
    const row = page.locator("#printerRows .printer-row", { hasText: "127.0.0.1:9" });
    await row.waitFor();
    await row.locator("button.btn-danger-outline").click();
    await row.waitFor({ state: "detached" });
  });

  test("venue printers are added, edited and removed on the service", async () => {
    await page.click("#tabBtnPrinters");
    await page.fill("#lanAddr", printerAddr);
    await page.click("#lanAddBtn");
    // The default printer is listed already; wait for the answer itself.
    await page.waitForSelector("#toastRoot .toast-success:last-child .toast-text:text-matches('added')");
    await page.waitForSelector("#lanAddBtn:not([disabled])");
    await page.click("#addPrinterBtn");
    await page.selectOption("#printerSelect", "tcp://" + printerAddr);
    await page.check("#printerForm input[name=purpose][value=kitchen]");
    await page.click("#printerSaveBtn");
    await page.waitForSelector("#printerModal", { state: "hidden" });
    const listed = async () => (await adminCall("GET", "printers")).printers;
    await until("the venue printer on the service", async () => (await listed()).some((p) => p.system_name === "tcp://" + printerAddr && p.purpose === "kitchen"));

    await page.locator("#venuePrinterList .item-head").first().click();
    await page.locator("#venuePrinterList .item-body button", { hasText: I18N.en.edit }).click();
    await page.check("#printerForm input[name=width][value='58']");
    await page.click("#printerSaveBtn");
    await page.waitForSelector("#printerModal", { state: "hidden" });
    await until("the new width on the service", async () => (await listed()).some((p) => p.paper_width === 58));

    await page.locator("#venuePrinterList .item-body button", { hasText: I18N.en.unassign_printer }).click();
    await page.click("#confirmOk");
    await until("the venue printer gone", async () => (await listed()).length === 0);
    await page.waitForSelector("#noAssigned:not([hidden])");
  });

  test("a console-program terminal is tested and saved", async () => {
    await page.click("#tabBtnTerminal");
    await page.locator(".provider-btn", { hasText: "CLI utility" }).click();
    for (const [program, verdict] of [["/no/such/pinpad", I18N.en.pay_test_fail], ["/bin/true", I18N.en.pay_test_ok]]) {
      await page.fill("#payCliPath", program);
      await page.$$eval("#toastRoot .toast", (shown) => shown.forEach((box) => box.classList.add("seen-before")));
      await page.click("#payTestBtn");
      assert.equal(await page.textContent("#toastRoot .toast:not(.seen-before) .toast-text"), verdict, program);
    }
    await page.click("#paySaveBtn");
    await page.waitForSelector("#payListPanel .item-card", { timeout: 20000 });
    assert.deepEqual(await page.$$eval("#payListPanel .item-sub", (n) => n.map((x) => x.textContent)), ["CLI utility · /bin/true"]);
  });

  test("language and theme are kept across a reload", async () => {
    await page.click("#tabBtnSettings");
    await page.click('#langButtons button:text-is("Русский")');
    await page.waitForFunction(() => document.documentElement.lang === "ru");
    await page.click("#themeButtons [data-theme-value=dark]");
    await until("SetTheme done", () => page.evaluate(() => !document.querySelector("#themeButtons [data-theme-value=dark]").disabled && document.querySelector("#themeButtons [aria-pressed=true]").dataset.themeValue === "dark"));
    await page.reload();
    await page.waitForSelector("#bootSplash", { state: "hidden" });
    assert.equal(await page.getAttribute("html", "lang"), "ru");
    assert.equal(await page.getAttribute("html", "data-theme"), "dark");
    assert.equal(await page.textContent("#tabBtnHome"), I18N.ru.tab_main);
  });

  test("disconnecting returns to the pairing screen", async () => {
    await page.click("#tabBtnSettings");
    await page.click("#disconnectBtn");
    await page.click("#confirmOk");
    await page.waitForSelector("#viewPair:not([hidden])", { timeout: 20000 });
    assert.ok(await page.isHidden("#sidebar"));
  });
});
