// Seeing what was printed and knowing each network printer by its model,
// in a real browser: a real printed job's picture through `vedadu-vevad-cli
// web`, virtual printers with different models on loopback addresses and a
// listener that never answers; the announced printers and the banner about
// another running copy on the preview page. Nothing leaves 127.0.0.0/8.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pageCaller, privateHome, startProcess, unlessBuilt, until } from "./processes.mjs";
import { buildDir, launchBrowser, openPage, pushState, textTable, usePreviewSite } from "./support.mjs";

const I18N = textTable();
const bin = path.join(buildDir, "bin");
const cli = path.join(bin, "vedadu-vevad-cli");
const sandboxBin = path.join(bin, "vedadu-sandbox");
const shots = path.join(buildDir, "frontend-test", "seen");

const skip = unlessBuilt(cli, sandboxBin);

// A listener that accepts connections and never says a word; counts them.
async function silentListener(host) {
  const sockets = [];
  const server = net.createServer((socket) => sockets.push(socket));
  await new Promise((resolve) => server.listen(0, host, resolve));
  return {
    addr: `${host}:${server.address().port}`,
    connections: () => sockets.length,
    close: () => {
      for (const s of sockets) s.destroy();
      return new Promise((r) => server.close(r));
    },
  };
}

describe("pictures of printed jobs and printers by model, in the real application", { skip }, () => {
  let home;
  let env;
  let admin;
  let pageURL;
  let browser;
  let page;
  let silent;
  const processes = [];
  const printers = {};

  const adminCall = async (method, route, body) => {
    const res = await fetch(admin + "/admin/api/" + route, { method, body: body && JSON.stringify(body), headers: { "content-type": "application/json" } });
    assert.ok(res.ok, `${method} ${route}: ${res.status}`);
    return res.json();
  };
  const callAPI = pageCaller(() => pageURL);
  const start = (args) => {
    const child = startProcess(cli, args, env);
    processes.push(child);
    return child;
  };

  before(async () => {
    ({ home, env } = privateHome("vv-seen-"));
    const sandbox = startProcess(sandboxBin, ["--listen", "127.0.0.1:0"], env);
    processes.push(sandbox);
    const server = await sandbox.waitFor(/listening on (\S+)/);
    // The code the sandbox printed, as a user would copy it.
    const code = await sandbox.waitFor(/pairing code: (\S+)/);
    admin = "http://127.0.0.1:" + server.split(":").pop();
    // Three printers of different makes on addresses of their own.
    const models = { "127.0.0.2": ["EPSON", "TM-T20III"], "127.0.0.3": ["STAR", "TSP143IV"], "127.0.0.4": ["BIXOLON", "BIXOLON SRP-350III"] };
    for (const [host, [maker, model]] of Object.entries(models)) {
      const out = path.join(home, "printed", host);
      fs.mkdirSync(out);
      const p = start(["virtual-printer", "--listen", host + ":0", "--out", out, "--maker", maker, "--model", model]);
      printers[host] = await p.waitFor(/listening on (\S+)/);
    }
    silent = await silentListener("127.0.0.5");
    fs.writeFileSync(path.join(home, "config/VedaduVevad/config.json"), JSON.stringify({ server }));
    // Printers that answer get as long as a busy machine needs; only the silent one costs it.
    const web = startProcess(cli, ["web", "--listen", "127.0.0.1:0"], { ...env, VV_STATUS_ANSWER_MS: "3000" });
    processes.push(web);
    pageURL = await web.waitFor(/^(http:\/\/127\.0\.0\.1:\d+\/\?token=\S+)$/m);
    assert.equal((await callAPI("Pair", [code, "Front till"])).ok, true);
    await callAPI("SetLanguage", ["en"]);
    fs.mkdirSync(shots, { recursive: true });
    browser = await launchBrowser();
    const context = await browser.newContext({ viewport: { width: 1000, height: 760 } });
    page = await context.newPage();
    await page.goto(pageURL);
    await page.waitForSelector("#sidebar:not([hidden])");
  });

  after(async () => {
    await browser?.close();
    await silent?.close();
    for (const p of processes.reverse()) p.kill("SIGTERM");
    if (home) fs.rmSync(home, { recursive: true, force: true });
  });

  const thumbOf = (id) => page.locator("#jobsBody tr", { has: page.locator(`td.job-id:text-is("${id}")`) }).locator(".job-thumb");

  async function shoot(name) {
    await page.locator("#jobModal .dialog").screenshot({ path: path.join(shots, name) });
  }

  test("a printed receipt shows its picture; the dialog opens by keyboard and closes with Escape", async () => {
    await adminCall("POST", "config", { printer: "tcp://" + printers["127.0.0.2"], paper_width: 80, poll_seconds: 1 });
    await page.waitForSelector(`#printerRows .printer-name[title="tcp://${printers["127.0.0.2"]}"]`, { state: "attached", timeout: 40000 });
    const { job } = await adminCall("POST", "jobs", { sample: "receipt", type: "receipt" });
    const id = String(job.job.id);
    const thumb = thumbOf(id);
    await thumb.waitFor({ state: "visible", timeout: 40000 });
    assert.equal(await thumb.getAttribute("aria-label"), I18N.en.job_picture_open.replace("{job}", `${I18N.en.job_receipt} #${id}`));
    assert.ok(await thumb.locator("img").evaluate((img) => img.complete && img.naturalWidth === 576), "the thumbnail shows the picture");

    for (const [lang, key, theme] of [["en", "Enter", "light"], ["ru", " ", "light"], ["ka", "Enter", "dark"]]) {
      await callAPI("SetLanguage", [lang]);
      await callAPI("SetTheme", [theme]);
      await page.waitForFunction(([l, th]) => document.documentElement.lang === l && document.documentElement.dataset.theme === th, [lang, theme]);
      await thumb.focus();
      await page.keyboard.press(key === " " ? "Space" : key);
      await page.waitForSelector("#jobModal:not([hidden])");
      await page.waitForFunction(() => {
        const img = document.getElementById("jobPictureImg");
        return !img.hidden && img.complete && img.naturalWidth > 0 && img.style.width;
      });
      const facts = await page.$$eval("#jobFacts dd", (dds) => dds.map((d) => d.textContent));
      assert.equal(facts[0], id);
      assert.equal(facts[1], I18N[lang].job_receipt);
      // The printer it went to, named as its row names it (not checked yet: by its address).
      const device = await page.locator("#jobsBody tr", { has: page.locator(`td.job-id:text-is("${id}")`) }).locator(".job-device").textContent();
      assert.equal(facts[3], device, "the printer it went to");
      assert.equal(facts[4], I18N[lang].job_ok);
      assert.equal(await page.textContent("#jobModalClose"), I18N[lang].close);
      // The receipt at its real width: one pixel a dot, scrolled, not squeezed.
      assert.equal(await page.$eval("#jobPictureImg", (img) => img.getBoundingClientRect().width), 576);
      await shoot(`job-picture-${lang}.png`);
      await page.keyboard.press("Escape");
      await page.waitForSelector("#jobModal", { state: "hidden" });
      assert.ok(await thumb.evaluate((b) => document.activeElement === b), "focus is back on the thumbnail");
    }
    await callAPI("SetTheme", ["light"]);
    await callAPI("SetLanguage", ["en"]);
    await page.waitForFunction(() => document.documentElement.lang === "en");
  });

  test("Check names each printer by its model and state; adding alone never connects", async () => {
    await page.click("#tabBtnPrinters");
    for (const addr of [printers["127.0.0.3"], printers["127.0.0.4"], silent.addr]) {
      await page.fill("#lanAddr", addr);
      await page.click("#lanAddBtn");
      await page.waitForSelector(`#printerRows .printer-name[title="tcp://${addr}"]`);
    }
    assert.equal(silent.connections(), 0, "adding an address connected to it");
    // The tab's refresh asks each network printer once.
    await page.click("#printersRefresh");
    await until("the refresh's question", () => silent.connections() === 1, 20000);
    await page.waitForSelector("#printerRows .printer-health:not(:text-is('" + I18N.en.printer_checking + "'))");

    // Check beside the address field, before adding.
    await page.fill("#lanAddr", printers["127.0.0.3"]);
    await page.click("#lanCheckBtn");
    await until("the check's answer", async () => (await page.textContent("#lanCheckResult")) !== "", 20000);
    assert.equal(await page.textContent("#lanCheckResult"), `STAR TSP143IV · ${I18N.en.health_ready}`);
    await page.fill("#lanAddr", "");

    // A model names the row, its state is the line below; a printer that
    // named none goes by its address and says so.
    const expected = {
      [printers["127.0.0.2"]]: ["EPSON TM-T20III", ""],
      [printers["127.0.0.3"]]: ["STAR TSP143IV", ""],
      [printers["127.0.0.4"]]: ["BIXOLON SRP-350III", ""],
      [silent.addr]: [silent.addr, I18N.en.model_unknown],
    };
    for (const [addr, [title, text]] of Object.entries(expected)) {
      const row = page.locator("#printerRows .printer-row", { has: page.locator(`.printer-name[title="tcp://${addr}"]`) });
      const check = row.getByRole("button", { name: I18N.en.check_printer_named.replace("{name}", addr) });
      await check.click();
      const shown = async () => [await row.locator(".printer-name").textContent(), await row.locator(".printer-identity").textContent()];
      await until(`the identity of ${addr}`, async () => JSON.stringify(await shown()) === JSON.stringify([title, text]), 20000);
      // The refresh may have shown the identity already: the check's own answer ends it.
      await page.waitForSelector("#printerRows button[aria-busy]", { state: "detached", timeout: 20000 });
    }
    assert.equal(silent.connections(), 2, "only the refresh and Check asked the silent listener");
  });

  test("once checked, the printed picture's dialog names the printer by its model", async () => {
    await page.click("#tabBtnHome");
    await page.locator("#jobsBody .job-thumb").first().click();
    await page.waitForSelector("#jobModal:not([hidden])");
    await until("the picture's answer", async () => (await page.$$eval("#jobFacts dd", (dds) => dds[3].textContent)) === "EPSON TM-T20III", 10000);
    await page.keyboard.press("Escape");
    await page.waitForSelector("#jobModal", { state: "hidden" });
  });

  test("turning the setting off deletes the pictures", async () => {
    const before = JSON.parse(spawnSync(cli, ["jobs", "--json"], { env, encoding: "utf8" }).stdout);
    assert.ok(before.length >= 1, "pictures are kept");
    await page.click("#tabBtnSettings");
    assert.ok(await page.isChecked("#swKeepPictures"));
    await page.click("label.switch:has(#swKeepPictures)");
    await page.waitForFunction(() => !document.getElementById("swKeepPictures").checked);
    await until("the pictures gone", () => JSON.parse(spawnSync(cli, ["jobs", "--json"], { env, encoding: "utf8" }).stdout).length === 0);
    assert.equal((await callAPI("JobImage", [before[0].image])).error, "not_found");
    assert.ok(!fs.existsSync(before[0].picture));
    await page.click("#tabBtnHome");
    assert.equal(await page.locator("#jobsBody .job-thumb:visible").count(), 0);
    // No daemon announces printers here: no list, no error.
    await page.click("#tabBtnPrinters");
    assert.ok(await page.isHidden("#foundBlock"));
    assert.equal(await page.locator("#toastRoot .toast-error").count(), 0);
  });
});

describe("announced printers and the running copy, on the preview page", () => {
  const site = usePreviewSite();
  let page;

  before(async () => {
    page = await openPage(site.browser, site.server.url + "?preview=1");
  });

  test("the printers the network announces can be added; without a daemon there is no list", async () => {
    await page.click("#tabBtnPrinters");
    await page.waitForSelector("#foundBlock:not([hidden])");
    const rows = page.locator("#foundRows .printer-row");
    assert.equal(await rows.count(), 2);
    // The sample already prints on 192.168.1.50; the other one is offered.
    assert.ok(await rows.nth(0).locator(".tag", { hasText: I18N.ru.found_added }).isVisible());
    const add = rows.nth(1).getByRole("button", { name: I18N.ru.add_named.replace("{name}", "Star TSP143IV") });
    await add.click();
    await page.waitForSelector("#printerRows .printer-name[title='tcp://192.168.1.60:9100']");
    await rows.nth(1).locator(".tag", { hasText: I18N.ru.found_added }).waitFor();
    assert.ok(await add.isHidden());
    const checked = await page.evaluate(() => window.__calls.filter((c) => c.method === "CheckNetworkPrinter").map((c) => c.args[0]));
    assert.ok(!checked.includes("192.168.1.60:9100"), "adding never checks");

    await page.evaluate(() => (window.__stubs.FindNetworkPrinters = { ok: false, error: "browse_failed", detail: "no daemon" }));
    await page.click("#printersRefresh");
    await page.waitForSelector("#foundBlock", { state: "hidden" });
    await page.waitForSelector("#printersRefresh:not([aria-busy])");
    assert.equal(await page.locator("#toastRoot .toast-error").count(), 0);
  });

  test("the banner names the copy that holds the lock, in every language", async () => {
    const holder = { pid: 4242, program: "vedadu-vevad-cli run", service: "vedadu-vevad.service" };
    const cases = [
      ["en", holder, "Another copy of the agent is running: vedadu-vevad-cli run (process 4242). Quit it, or stop the service with “systemctl --user stop vedadu-vevad.service”; this one starts once it has ended."],
      ["en", { pid: 4242, program: "vedadu-vevad" }, "Another copy of the agent is running: vedadu-vevad (process 4242). Quit it; this one starts once it has ended."],
      ["en", { pid: 4242 }, "Another copy of the agent is running: process 4242. Quit it; this one starts once it has ended."],
      ["en", undefined, I18N.en.another_copy],
      ["ru", holder, "Работает другая копия агента: vedadu-vevad-cli run (процесс 4242). Закройте её или остановите службу командой «systemctl --user stop vedadu-vevad.service» — эта копия запустится, как только та завершится."],
      ["ka", holder, "მუშაობს აგენტის სხვა ასლი: vedadu-vevad-cli run (პროცესი 4242). დახურეთ ის ან გააჩერეთ სერვისი ბრძანებით „systemctl --user stop vedadu-vevad.service“ — ეს ასლი ჩაირთვება, როგორც კი ის დასრულდება."],
    ];
    for (const [lang, anotherCopy, text] of cases) {
      await pushState(page, { lang, error: "another_copy", another_copy: anotherCopy });
      await page.waitForSelector("#banner:not([hidden])");
      assert.equal(await page.textContent("#bannerText"), text);
    }
    await pushState(page, { lang: "ru", error: "" });
    await page.waitForSelector("#banner", { state: "hidden" });
  });

  test("keeping pictures is a setting; turned off, the rows offer none", async () => {
    await page.click("#tabBtnHome");
    await page.waitForSelector("#jobsBody .job-thumb:visible");
    await page.click("#tabBtnSettings");
    assert.equal(await page.textContent("#keepPicturesTitle"), I18N.ru.keep_pictures);
    await page.click("label.switch:has(#swKeepPictures)");
    await page.waitForFunction(() => !document.getElementById("swKeepPictures").checked);
    const calls = await page.evaluate(() => window.__calls.filter((c) => c.method === "SetKeepJobPictures").map((c) => c.args));
    assert.deepEqual(calls, [[false]]);
    await page.click("#tabBtnHome");
    assert.equal(await page.locator("#jobsBody .job-thumb:visible").count(), 0);
  });
});
