// What a cashier can believe, against the real application: `vedadu-vevad-cli
// web` with the sandbox service, one virtual printer that prints and one
// that is out of paper, on loopback addresses of their own. Each light comes
// from a printer's answer, each failure says why, printers go by their model,
// and the page says what it no longer knows when the service or the agent
// goes away.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { adminCaller, privateHome, startProcess, unlessBuilt, until } from "./processes.mjs";
import { buildDir, launchBrowser, openPage, printerRowFacts, textTable, venueCards } from "./support.mjs";

const I18N = textTable();
const bin = path.join(buildDir, "bin");
const cli = path.join(bin, "vedadu-vevad-cli");
const sandboxBin = path.join(bin, "vedadu-sandbox");

const skip = unlessBuilt(cli, sandboxBin);

describe("a page a cashier can believe, in the real application", { skip }, () => {
  let home;
  let env;
  let admin;
  let code;
  let web;
  let pageURL;
  let browser;
  let page;
  const processes = [];
  let ready;
  let paperOut;

  const adminCall = adminCaller(() => admin);
  const start = (file, args) => {
    const child = startProcess(file, args, env);
    processes.push(child);
    return child;
  };
  const startWeb = async () => {
    web = start(cli, ["web", "--listen", "127.0.0.1:0"]);
    pageURL = await web.waitFor(/^(http:\/\/127\.0\.0\.1:\d+\/\?token=\S+)$/m, 20000);
  };
  const stopWeb = async () => {
    const gone = new Promise((resolve) => web.once("exit", resolve));
    web.kill("SIGTERM");
    await gone;
  };
  const row = (addr) => page.locator("#printerRows .printer-row", { has: page.locator(`.printer-name[title="tcp://${addr}"]`) });
  const rowFacts = (addr) => row(addr).evaluate(printerRowFacts);
  const cards = () => venueCards(page);
  const toastTexts = () => page.$$eval("#toastRoot .toast .toast-text", (n) => n.map((x) => x.textContent));

  before(async () => {
    ({ home, env } = privateHome("vv-evidence-"));
    // The sandbox's own code, as it prints it: no code given.
    const sandbox = start(sandboxBin, ["--listen", "127.0.0.1:0"]);
    const server = await sandbox.waitFor(/listening on (\S+)/);
    code = await sandbox.waitFor(/pairing code: (\S+)/);
    admin = "http://127.0.0.1:" + server.split(":").pop();
    for (const [host, status, model] of [["127.0.0.2", "ok", "TM-T20III"], ["127.0.0.3", "paper-end", "TSP143IV"]]) {
      const out = path.join(home, "printed", host);
      fs.mkdirSync(out);
      const p = start(cli, ["virtual-printer", "--listen", host + ":0", "--out", out, "--status", status, "--maker", host === "127.0.0.2" ? "EPSON" : "STAR", "--model", model]);
      const addr = await p.waitFor(/listening on (\S+)/);
      if (status === "ok") ready = addr;
      else paperOut = addr;
    }
    fs.writeFileSync(path.join(home, "config/VedaduVevad/config.json"), JSON.stringify({ server, language: "en" }));
    await startWeb();
    browser = await launchBrowser();
    page = await openPage(browser, pageURL, { width: 1280, height: 900 });
  });

  after(async () => {
    await browser?.close();
    for (const p of processes.reverse()) p.kill("SIGTERM");
    if (home) fs.rmSync(home, { recursive: true, force: true });
  });

  test("the code the sandbox printed pairs, typed in small letters without its hyphen", async () => {
    assert.match(code, /^[A-Z0-9]{4}-[A-Z0-9]{4}$/);
    await page.fill("#code", code.replace("-", "").toLowerCase());
    assert.equal(await page.inputValue("#code"), code);
    await page.fill("#name", "Front till");
    await page.click("#pairBtn");
    await page.waitForSelector("#sidebar:not([hidden])", { timeout: 25000 });
    assert.ok(await page.isHidden("#pairError"));
  });

  test("before any printer has answered, the dashboard shows the steps to take, which lead there", async () => {
    await page.waitForSelector("#setupSteps:not([hidden])");
    // Once the agent is online with the service.
    await page.waitForFunction((title) => document.getElementById("statusTitle").textContent === title, I18N.en.setup_title, { timeout: 30000 });
    assert.match(await page.getAttribute("#statusIcon", "class"), /tone-warning/);
    const steps = await page.$$eval("#setupSteps li", (items) => items.map((li) => ({ text: li.textContent, done: li.classList.contains("done") })));
    assert.deepEqual(steps, [
      { text: I18N.en.setup_step_printer, done: false },
      { text: I18N.en.setup_step_assign, done: false },
      { text: I18N.en.setup_step_test, done: false },
    ]);
    await page.click(`#setupSteps button:text-is("${I18N.en.setup_step_printer}")`);
    await page.waitForSelector("#tabPrinters:not([hidden])");
    await page.waitForFunction(() => document.activeElement === document.getElementById("lanAddr"));
  });

  test("Assign with no printer at all says how to add one instead of opening an empty list", async () => {
    const s = await page.evaluate(() => window.vvBridge.call("App.State"));
    assert.deepEqual(s.printers, [], "this computer has no printer yet");
    await page.click("#addPrinterBtn");
    assert.ok(await page.isVisible("#assignHelp"));
    assert.equal(await page.textContent("#assignHelp"), I18N.en.assign_no_printers);
    assert.ok(await page.isHidden("#printerModal"));
  });

  test("printers are asked when the tab opens: named by model, the address once, green only for a ready answer", async () => {
    for (const addr of [ready, paperOut]) {
      await page.fill("#lanAddr", addr);
      await page.click("#lanAddBtn");
      await row(addr).waitFor();
    }
    assert.equal((await rowFacts(ready)).status, I18N.en.printer_not_checked, "added, not asked");
    await page.click("#tabBtnHome");
    await page.click("#tabBtnPrinters");
    await until("both printers' answers", async () => (await rowFacts(ready)).dot === "dot dot-success" && (await rowFacts(paperOut)).dot === "dot dot-danger", 20000);
    assert.deepEqual(await rowFacts(ready), { name: "EPSON TM-T20III", sub: ready + " • " + I18N.en.network, dot: "dot dot-success", status: I18N.en.printer_ready });
    assert.deepEqual(await rowFacts(paperOut), { name: "STAR TSP143IV", sub: paperOut + " • " + I18N.en.network, dot: "dot dot-danger", status: I18N.en.health_paper_end });
  });

  test("one printer twice for the same purpose is refused with a reason; the models name the choices", async () => {
    const assign = async (addr, purpose) => {
      await page.click("#addPrinterBtn");
      await page.selectOption("#printerSelect", "tcp://" + addr);
      await page.check(`#printerForm input[name=purpose][value=${purpose}]`);
      await page.click("#printerSaveBtn");
    };
    await page.click("#addPrinterBtn");
    const options = await page.$$eval("#printerSelect option", (all) => all.map((o) => o.textContent));
    await page.click("#printerCancelBtn");
    assert.deepEqual(options, ["EPSON TM-T20III — " + ready, "STAR TSP143IV — " + paperOut]);
    await assign(ready, "receipt");
    await page.waitForSelector("#printerModal", { state: "hidden" });
    await assign(paperOut, "kitchen");
    await page.waitForSelector("#printerModal", { state: "hidden" });
    await assign(ready, "receipt");
    await page.waitForSelector(`#toastRoot .toast-error .toast-text:text-is("${I18N.en.err_already_assigned}")`);
    assert.ok(await page.isVisible("#printerModal"), "the form stays open to choose again");
    await page.click("#printerCancelBtn");
    const listed = (await adminCall("GET", "printers")).printers;
    assert.equal(listed.filter((p) => p.system_name === "tcp://" + ready && p.purpose === "receipt").length, 1);
    // The service named them by their addresses: each card goes by its
    // model, the address once below. Neither prints on its own yet.
    const off = " · " + I18N.en.auto_print_off;
    assert.deepEqual(await cards(), [
      { title: "EPSON TM-T20III", dot: "dot dot-grey", status: I18N.en.printer_ready + off },
      { title: "STAR TSP143IV", dot: "dot dot-danger", status: I18N.en.health_paper_end + off },
    ]);
    const subs = await page.$$eval("#venuePrinterList .item-sub", (n) => n.map((x) => x.textContent));
    const mm = I18N.en.paper_mm.replace("{width}", "80");
    assert.deepEqual(subs, [`${I18N.en.purpose_receipt} · ${ready} · ${mm}`, `${I18N.en.purpose_kitchen} · ${paperOut} · ${mm}`]);
    // Printing receipts on its own, the ready printer's light turns green.
    await page.locator("#venuePrinterList .item-head").first().click();
    await page.locator("#venuePrinterList .item-body label.switch").click();
    await until("auto print on", async () => (await cards())[0].dot === "dot dot-success", 20000);
    assert.equal((await cards())[0].status, I18N.en.printer_ready);
  });

  test("each job row names the printer it went to, and a failed one says why in the page's language", async () => {
    await adminCall("POST", "config", { poll_seconds: 1 });
    const receipt = (await adminCall("POST", "jobs", { sample: "receipt", type: "receipt", printer: "tcp://" + ready })).job.job.id;
    const kitchen = (await adminCall("POST", "jobs", { sample: "kitchen", type: "kitchen", printer: "tcp://" + paperOut })).job.job.id;
    await page.click("#tabBtnHome");
    const jobRow = (id) => page.locator("#jobsBody tr", { has: page.locator(`td.job-id:text-is("${id}")`) });
    await jobRow(kitchen).waitFor({ timeout: 40000 });
    await jobRow(receipt).waitFor({ timeout: 40000 });
    assert.equal(await jobRow(receipt).locator(".job-device").textContent(), "EPSON TM-T20III");
    assert.equal(await jobRow(kitchen).locator(".job-device").textContent(), "STAR TSP143IV", "not the receipt printer");
    for (const lang of ["en", "ru", "ka"]) {
      await page.evaluate((l) => window.vvBridge.call("App.SetLanguage", l), lang);
      await page.waitForFunction((l) => document.documentElement.lang === l, lang);
      const reason = jobRow(kitchen).locator(".job-reason > span");
      await until(`the reason in ${lang}`, async () => (await reason.textContent()) === I18N[lang].reason_paper_end.replace("{name}", "STAR TSP143IV"), 10000);
      assert.equal(await jobRow(kitchen).locator(".job-reason summary").textContent(), I18N[lang].details);
      assert.equal(await jobRow(receipt).locator(".job-reason").isHidden(), true);
      // The status line names the printer by its model, never by "tcp://".
      assert.equal(await page.textContent("#statusLine"), I18N[lang].attention_line.replace("{name}", "STAR TSP143IV").replace("{problem}", I18N[lang].attention_paper_end));
    }
    await page.evaluate(() => window.vvBridge.call("App.SetLanguage", "en"));
    await page.waitForFunction(() => document.documentElement.lang === "en");
    assert.ok(await page.isHidden("#setupSteps"), "a venue printer has printed: no more steps");
  });

  test("the service going away is said once; the printers keep what they said", async () => {
    await adminCall("POST", "faults", { status: 503, count: 100000, path_prefix: "/api/print-agent/" });
    await page.waitForFunction((text) => document.getElementById("metricServer").textContent === text, I18N.en.server_off, { timeout: 60000 });
    // The printer that needs the cashier first, then the service, once.
    const attention = I18N.en.attention_line.replace("{name}", "STAR TSP143IV").replace("{problem}", I18N.en.attention_paper_end);
    assert.equal(await page.textContent("#statusLine"), attention + ". " + I18N.en.service_unreachable_printing);
    assert.ok(await page.isHidden("#banner"));
    await page.click("#tabBtnPrinters");
    assert.equal(await page.textContent("#printersServiceText"), I18N.en.service_unreachable_printing);
    const shown = await cards();
    assert.deepEqual(shown.map((c) => c.dot), ["dot dot-success", "dot dot-danger"]);
    await adminCall("DELETE", "faults");
    await page.waitForSelector("#printersServiceNote", { state: "hidden", timeout: 60000 });
  });

  test("after a restart the printers keep their model and are grey until they answer again", async () => {
    await stopWeb();
    await startWeb();
    await page.context().close();
    page = await openPage(browser, pageURL, { width: 1280, height: 900 });
    await page.waitForSelector("#sidebar:not([hidden])");
    // Held so the page shows what it knows before any answer.
    await page.evaluate(() => {
      window.__held = [];
      window.__stubs.CheckNetworkPrinter = () => new Promise((resolve) => window.__held.push(resolve));
    });
    // The venue's printers come with the first answer of the service.
    await page.waitForFunction((none) => document.getElementById("metricPrinters").textContent !== none, I18N.en.printers_none, { timeout: 30000 });
    assert.equal(await page.textContent("#metricPrinters"), I18N.en.printer_not_checked);
    await page.click("#tabBtnPrinters");
    assert.deepEqual(await cards(), [
      { title: "EPSON TM-T20III", dot: "dot dot-grey", status: I18N.en.printer_checking },
      { title: "STAR TSP143IV", dot: "dot dot-grey", status: I18N.en.printer_checking + " · " + I18N.en.auto_print_off },
    ]);
    // Let go without an answer; the refresh asks the printers themselves.
    await page.evaluate(() => {
      delete window.__stubs.CheckNetworkPrinter;
      for (const resolve of window.__held) resolve({ ok: false, error: "unreachable" });
    });
    await page.waitForFunction((text) => ![...document.querySelectorAll("#venuePrinterList .item-status")].some((n) => n.textContent.startsWith(text)), I18N.en.printer_checking);
    await page.click("#printersRefresh");
    await until("the paper-out printer's answer", async () => (await cards())[1].dot === "dot dot-danger", 20000);
    assert.equal((await cards())[1].status, I18N.en.health_paper_end + " · " + I18N.en.auto_print_off);
  });

  test("an agent that stops answering: one message with its icon, the rest greyed, the footer whole", async () => {
    const version = await page.textContent("#version");
    assert.equal(await page.textContent(".footer"), version ? "Vedadu Vevad v" + version : "Vedadu Vevad");
    await stopWeb();
    await page.waitForSelector("#banner:not([hidden])", { timeout: 30000 });
    assert.equal(await page.textContent("#bannerText"), I18N.en.agent_unreachable);
    assert.ok(await page.evaluate(() => document.body.classList.contains("agent-lost")));
    assert.ok(await page.isHidden("#viewUnreachable"), "one message, not two");
    // The banner's icon was fetched while the agent answered: it is there.
    const icon = await page.$eval("#banner .ico", (n) => getComputedStyle(n).webkitMaskImage.match(/url\("?(.*?)"?\)/)[1]);
    assert.ok(await page.evaluate((src) => fetch(src, { cache: "only-if-cached", mode: "same-origin" }).then((r) => r.ok, () => false), icon));
    const grey = await page.$eval("#metricServer", (n) => getComputedStyle(n).opacity);
    assert.ok(Number(grey) < 1, "what is no longer known is greyed");
  });
});
