// The page in preview mode: every command answered by the built-in sample.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { openPage, printerRowFacts, pushState, textTable, texts, usePreviewSite, venueCards } from "./support.mjs";

const I18N = textTable();
const site = usePreviewSite();
let page;


async function fresh() {
  if (page) await page.context().close();
  page = await openPage(site.browser, site.server.url + "?preview=1");
  return page;
}

const toastTexts = () => texts(page, "#toastRoot .toast-text");
const visibleTab = () => page.$$eval("section.tab", (s) => s.filter((x) => !x.hidden).map((x) => x.id));

describe("start-up", () => {
  test("preview starts paired in Russian on the home tab with the sidebar", async () => {
    await fresh();
    assert.equal(await page.getAttribute("html", "lang"), "ru");
    assert.equal(await page.getAttribute("html", "data-theme"), "light");
    assert.ok(await page.isVisible("#sidebar"));
    assert.deepEqual(await visibleTab(), ["tabHome"]);
    assert.equal(await page.textContent("#statusTitle"), I18N.ru.agent_ok);
    assert.equal(await page.textContent("#version"), "1.2.3");
    assert.equal(await page.locator("#jobsBody tr").count(), 6);
    const payRow = await texts(page, "#jobsBody tr:nth-child(6) td");
    // The declined payment says what to do; the sample has no terminal message for Details.
    assert.deepEqual(payRow.slice(0, 4), ["pay-81bc", I18N.ru.job_pay, "Front-Desk-PC", I18N.ru.job_fail + I18N.ru.reason_pay_declined]);
    assert.match(payRow[4], /^\d\d:\d\d$/);
    assert.deepEqual(page.errors, []);
  });

  test("without the preview parameter the spinner waits for a bridge", async () => {
    const context = await site.browser.newContext();
    const bare = await context.newPage();
    // Counts how often the page looks for a bridge: several looks prove
    // that it started and kept waiting.
    await bare.addInitScript(() => {
      window.__looks = 0;
      Object.defineProperty(window, "vvBridge", { configurable: true, get: () => void window.__looks++ });
    });
    await bare.goto(site.server.url);
    await bare.waitForFunction(() => window.__looks >= 5);
    assert.ok(await bare.isVisible("#bootSplash"));
    assert.ok(await bare.isHidden("#appRoot"));
    await context.close();
  });
});

describe("pairing screen", () => {
  test("the code field keeps letters and digits, upper-cased, hyphen after four", async () => {
    await fresh();
    await pushState(page, { paired: false, hostname: "till-7" });
    assert.ok(await page.isHidden("#sidebar"));
    assert.ok(await page.isVisible("#viewPair"));
    assert.equal(await page.inputValue("#name"), "till-7");
    for (const [typed, shown] of [["abcd-efgh-ij", "ABCD-EFGH"], ["ab", "AB"], ["ab12 cd34", "AB12-CD34"], ["abcde", "ABCD-E"]]) {
      await page.fill("#code", "");
      await page.type("#code", typed);
      assert.equal(await page.inputValue("#code"), shown, typed);
    }
  });

  test("a refused code shows the text once, inline; a state event during the call is not drawn", async () => {
    await fresh();
    await pushState(page, { paired: false });
    await page.evaluate(() => {
      window.__stubs.Pair = () => new Promise((resolve) => {
        // A state event arrives while the pairing call is in flight.
        window.vvBridge.call("App.State").then((s) => window.__emit("state", Object.assign(s, { paired: true })));
        setTimeout(async () => {
          const s = await window.vvBridge.call("App.State");
          resolve({ ok: false, error: "bad_code", state: Object.assign(s, { paired: false }) });
        }, 150);
      });
    });
    await page.type("#code", "wxyz1234");
    await page.click("#pairBtn");
    await page.waitForSelector("#pairError:not([hidden])");
    assert.equal(await page.textContent("#pairError"), I18N.ru.err_bad_code);
    assert.deepEqual(await toastTexts(), []);
    assert.ok(await page.isHidden("#sidebar"), "the state event during the call did not switch to the dashboard");
    assert.equal(await page.inputValue("#code"), "WXYZ-1234");
    const pair = await page.evaluate(() => window.__calls.find((c) => c.method === "Pair"));
    assert.deepEqual(pair.args, ["WXYZ-1234", "Front-Desk-PC"]);
  });
});

describe("actions and toasts", () => {
  test("a second action while one runs is dropped, not queued", async () => {
    await fresh();
    await page.evaluate(() => {
      window.__stubs.TestPrint = () => new Promise((r) => setTimeout(() => r({ ok: true }), 300));
    });
    await page.evaluate(() => {
      document.getElementById("quickTest").click();
      document.getElementById("printersRefresh").click();
      document.getElementById("quickTest").click();
    });
    await page.waitForSelector("#toastRoot .toast");
    const methods = await page.evaluate(() => window.__calls.map((c) => c.method).filter((m) => m === "TestPrint" || m === "RefreshPrinters"));
    assert.deepEqual(methods, ["TestPrint"]);
    assert.equal(await page.isDisabled("#quickTest"), false, "the button is usable again");
  });

  test("errors: print_failed carries its detail, unknown codes and throws read as err_unknown; only three toasts stay", async () => {
    await fresh();
    await page.evaluate(() => {
      const answers = [
        { ok: false, error: "print_failed", detail: "lp: queue gone" },
        { ok: false, error: "no_printer" },
        { ok: false, error: "weird_code" },
      ];
      window.__stubs.TestPrint = () => {
        const next = answers.shift();
        if (!next) throw new Error("bridge lost");
        return next;
      };
    });
    for (let i = 0; i < 4; i++) {
      await page.click("#quickTest");
      await page.waitForFunction((n) => document.querySelectorAll("#toastRoot .toast").length >= Math.min(n, 3) && !document.getElementById("quickTest").disabled, i + 1);
    }
    assert.deepEqual(await toastTexts(), [I18N.ru.err_no_printer, I18N.ru.err_unknown, I18N.ru.err_unknown]);
    assert.deepEqual(await texts(page, "#toastRoot .toast-title"), Array(3).fill(I18N.ru.toast_title_error));
    assert.equal(await page.getAttribute("#toastRoot .toast", "role"), "alert");
  });

  test("a failed print says why and what to do in the page's language; the agent's words are behind Details", async () => {
    await fresh();
    const cases = [
      { lang: "ru", detail: "printer out of paper", key: "reason_paper_end" },
      { lang: "en", detail: "connect 192.168.1.50:9100: connection refused", key: "reason_unreachable" },
      { lang: "ka", detail: "lp: queue gone", key: "reason_unknown" },
    ];
    for (const c of cases) {
      await pushState(page, { lang: c.lang });
      await page.evaluate((detail) => {
        document.getElementById("toastRoot").replaceChildren();
        window.__stubs.TestPrint = { ok: false, error: "print_failed", detail };
      }, c.detail);
      await page.click("#quickTest");
      await page.waitForSelector("#toastRoot .toast");
      // The quick test prints on the computer's printer, which the venue calls "Касса".
      assert.deepEqual(await toastTexts(), [I18N[c.lang][c.key].replace("{name}", "Касса")], c.lang);
      const details = page.locator("#toastRoot .toast details");
      assert.equal(await details.locator("summary").textContent(), I18N[c.lang].details);
      assert.ok(await details.locator(".details-text").isHidden(), "closed until asked");
      await details.locator("summary").click();
      assert.equal(await details.locator(".details-text").textContent(), c.detail);
    }
    // An error stays until it is closed.
    assert.equal(await page.locator("#toastRoot .toast-error").count(), 1);
    await page.click("#toastRoot .toast-close");
    await page.waitForSelector("#toastRoot .toast", { state: "detached" });
  });

  test("toasts cover neither the status line nor a tab's buttons at 880 and 1280 px", async () => {
    for (const width of [880, 1280]) {
      await page?.context().close();
      page = await openPage(site.browser, site.server.url + "?preview=1", { width, height: 600 });
      await page.evaluate(() => (window.__stubs.TestPrint = { ok: false, error: "print_failed", detail: "printer out of paper" }));
      for (let i = 0; i < 3; i++) {
        await page.click("#quickTest");
        await page.waitForFunction((n) => document.querySelectorAll("#toastRoot .toast").length === n && !document.getElementById("quickTest").disabled, i + 1);
      }
      const covered = await page.evaluate(() => {
        const boxes = [...document.querySelectorAll("#toastRoot .toast")].map((t) => t.getBoundingClientRect());
        const hit = (r) => boxes.some((b) => r.width && b.left < r.right && r.left < b.right && b.top < r.bottom && r.top < b.bottom);
        const out = [];
        const check = () => {
          for (const node of document.querySelectorAll("#statusLine, #statusTitle, .tab:not([hidden]) .tab-head button")) if (hit(node.getBoundingClientRect())) out.push(node.id || node.textContent);
        };
        for (const tab of ["Home", "Printers", "Terminal", "Settings", "About"]) {
          document.getElementById("tabBtn" + tab).click();
          check();
        }
        return out;
      });
      assert.deepEqual(covered, [], `at ${width} px`);
      // The page scrolls far enough for its last control to come out from under them.
      const clear = await page.evaluate(() => {
        document.getElementById("tabBtnHome").click();
        window.scrollTo(0, document.documentElement.scrollHeight);
        const last = document.getElementById("supportBtn").getBoundingClientRect();
        const top = Math.min(...[...document.querySelectorAll("#toastRoot .toast")].map((t) => t.getBoundingClientRect().top));
        return last.bottom <= top;
      });
      assert.ok(clear, `at ${width} px the support button stays under the toasts`);
    }
  });

  test("a toast closes by its button with a slide-out", async () => {
    await fresh();
    await page.click("#quickTest");
    await page.waitForSelector("#toastRoot .toast");
    assert.equal(await page.getAttribute("#toastRoot .toast", "role"), "status");
    await page.click("#toastRoot .toast-close");
    assert.equal(await page.locator("#toastRoot .toast.leaving").count(), 1);
    await page.waitForSelector("#toastRoot .toast", { state: "detached" });
  });
});

describe("navigation", () => {
  test("navigate events show the tab; jobs means home", async () => {
    await fresh();
    await page.click("#tabBtnPrinters");
    assert.deepEqual(await visibleTab(), ["tabPrinters"]);
    assert.equal(await page.getAttribute("#tabBtnPrinters", "aria-selected"), "true");
    await page.evaluate(() => window.__emit("navigate", "jobs"));
    assert.deepEqual(await visibleTab(), ["tabHome"]);
    await page.evaluate(() => window.__emit("navigate", { tab: "about" }));
    assert.deepEqual(await visibleTab(), ["tabAbout"]);
    assert.equal(await page.getAttribute("#tabBtnHome", "aria-selected"), "false");
  });
});

describe("dashboard", () => {
  test("the venue logo is fetched once per address; a newer address wins over a slow answer", async () => {
    await fresh();
    await page.evaluate(() => {
      const pixel = "data:image/gif;base64,R0lGODlhAQABAAAAACwAAAAAAQABAAA=";
      window.__answered = [];
      window.__stubs.FetchVenueLogo = (url) => new Promise((r) => setTimeout(() => {
        window.__answered.push(url);
        r({ ok: true, data_url: pixel + "#" + url });
      }, url.includes("slow") ? 400 : 50));
    });
    const fetched = () => page.evaluate(() => window.__calls.filter((c) => c.method === "FetchVenueLogo").map((c) => c.args[0]));
    await pushState(page, { venue_logo: "https://cdn.example/a.png" });
    await pushState(page, { venue_logo: "https://cdn.example/a.png" });
    await page.waitForSelector("#venueImg:not([hidden])");
    await pushState(page, { venue_logo: " https://cdn.example/a.png " });
    assert.deepEqual(await fetched(), ["https://cdn.example/a.png"]);

    await pushState(page, { venue_logo: "https://cdn.example/slow.png" });
    await pushState(page, { venue_logo: "https://cdn.example/b.png" });
    // The slow answer comes last; the page has had it once a frame passed.
    await page.waitForFunction(() => window.__answered.includes("https://cdn.example/slow.png"));
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r))));
    assert.match(await page.getAttribute("#venueImg", "src"), /#https:\/\/cdn\.example\/b\.png$/);
    await page.evaluate(() => {
      window.__stubs.FetchVenueLogo = { ok: false, error: "unavailable" };
    });
    await pushState(page, { venue_logo: "https://cdn.example/c.png" });
    await page.waitForSelector("#venueImg", { state: "hidden" });
    assert.ok(await page.isVisible("#venueIcon"));
  });

  test("a payment that did not go through says so and what to do; the terminal's words are behind Details", async () => {
    await fresh();
    const pay = (id, status, error) => ({ type: "pay", operation_id: id, status, ok: status === "approved", error, at: "2099-01-01T10:00:00Z" });
    // A payment's row shows the first eight characters of its operation.
    const row = (id) => page.locator("#jobsBody tr", { has: page.locator(`td.job-id:text-is("${id.slice(0, 8)}")`) });
    for (const lang of ["ru", "en", "ka"]) {
      await pushState(page, { lang, jobs: [pay("op-declined", "declined", "51 INSUFFICIENT FUNDS"), pay("op-approved", "approved"), pay("op-waiting", "pending")] });
      assert.equal(await row("op-declined").locator(".job-reason > span").textContent(), I18N[lang].reason_pay_declined, lang);
      assert.equal(await row("op-declined").locator(".job-reason .details-text").textContent(), "51 INSUFFICIENT FUNDS");
      assert.ok(await row("op-approved").locator(".job-reason").isHidden(), "an approved payment needs no reason");
      assert.ok(await row("op-waiting").locator(".job-reason").isHidden(), "an outcome not known yet is no failure");
    }
  });

  test("without a jobs list the last job and payment are merged into a short history", async () => {
    await fresh();
    const rows = () => page.$$eval("#jobsBody tr", (trs) => trs.map((tr) => tr.querySelector(".job-id").textContent));
    const job = (id, at) => ({ id, type: "receipt", ok: true, at });
    // Later than the sample's six rows, which stay in the history.
    await pushState(page, { jobs: [], last_payment: null, last_job: job(7, "2099-01-01T10:00:00Z") });
    await pushState(page, { jobs: [], last_payment: null, last_job: job(7, "2099-01-01T10:00:00Z") });
    assert.deepEqual((await rows()).slice(0, 2), ["7", "1042"]);
    assert.equal((await rows()).length, 7, "the same job twice is one row");
    await pushState(page, { jobs: [], last_job: job(8, "2099-01-01T10:05:00Z"), last_payment: { operation_id: "op-123456789", status: "pending", at: "2099-01-01T10:02:00Z" } });
    assert.deepEqual((await rows()).slice(0, 3), ["8", "op-12345", "7"]);
    assert.deepEqual(await texts(page, "#jobsBody tr:nth-child(2) .badge"), [I18N.ru.pay_unknown]);
    await pushState(page, { jobs: [], last_job: job(9, "2099-01-01T10:09:00Z"), last_payment: null });
    await pushState(page, { jobs: [], last_job: job(10, "2099-01-01T10:10:00Z"), last_payment: null });
    assert.deepEqual(await rows(), ["10", "9", "8", "op-12345", "7", "1042", "pay-9f2a", "1041", "1040", "1039"], "newest first, cut to ten");
  });

  test("the periodic refresh skips a hidden window", async () => {
    const context = await site.browser.newContext();
    const p = await context.newPage();
    await p.clock.install();
    await p.addInitScript(() => {
      window.__hidden = false;
      Object.defineProperty(document, "visibilityState", { get: () => (window.__hidden ? "hidden" : "visible") });
    });
    await p.goto(site.server.url + "?preview=1");
    for (let i = 0; i < 50 && (await p.isHidden("#appRoot")); i++) await p.clock.runFor(100);
    const stateCalls = () => p.evaluate(() => window.__stateCalls || 0);
    await p.evaluate(() => {
      const bridge = window.vvBridge;
      const call = bridge.call.bind(bridge);
      window.vvBridge = { on: bridge.on, call: (m, ...a) => { if (m.endsWith("State")) window.__stateCalls = (window.__stateCalls || 0) + 1; return call(m, ...a); } };
      window.__hidden = true;
    });
    await p.clock.runFor(30000);
    assert.equal(await stateCalls(), 0);
    await p.evaluate(() => { window.__hidden = false; });
    await p.clock.runFor(10000);
    assert.ok((await stateCalls()) >= 1);
    await context.close();
  });
});

describe("printers tab", () => {
  const cardStatus = () => venueCards(page);

  const rowStatus = async () => Promise.all((await page.locator("#printerRows .printer-row").all()).map((r) => r.evaluate(printerRowFacts)));
  const kitchen = "tcp://192.168.1.50:9100";
  const minutesAgo = (n) => new Date(Date.now() - n * 60000).toISOString();

  test("a light is green only after a recent answer: unknown is grey, the tab asks, an old answer shows its age", async () => {
    await fresh();
    // After a restart nothing has been asked; the model is still known.
    await page.evaluate(() => {
      window.__stubs.CheckNetworkPrinter = () => new Promise((resolve) => (window.__answer = resolve));
    });
    await pushState(page, { printer_health: {}, jobs: [] });
    assert.equal(await page.textContent("#metricPrinters"), I18N.ru.printer_not_checked);
    await page.click("#tabBtnPrinters");
    await page.waitForFunction(() => window.__answer);
    assert.deepEqual(await cardStatus(), [
      { title: "Касса", dot: "dot dot-grey", status: I18N.ru.printer_no_status },
      { title: "Кухня", dot: "dot dot-grey", status: I18N.ru.printer_checking },
    ]);
    assert.deepEqual((await rowStatus())[2], { name: "EPSON TM-T20III", sub: "192.168.1.50:9100 • " + I18N.ru.network, dot: "dot dot-grey", status: I18N.ru.printer_checking });
    const answered = { [kitchen]: { state: "ok", seen: minutesAgo(0), checked: true, maker: "EPSON", model: "TM-T20III" } };
    await page.evaluate((health) => window.vvBridge.call("App.State").then((s) => window.__answer({ ok: true, state: Object.assign(s, { printer_health: health, jobs: [] }) })), answered);
    await page.waitForFunction(() => document.querySelectorAll("#venuePrinterList .dot-success").length === 1);
    assert.deepEqual((await cardStatus())[1], { title: "Кухня", dot: "dot dot-success", status: I18N.ru.printer_ready });

    // An answer of twenty minutes ago is how the printer was, not how it is.
    await pushState(page, { printer_health: { [kitchen]: Object.assign({}, answered[kitchen], { seen: minutesAgo(20) }) } });
    assert.deepEqual((await cardStatus())[1], { title: "Кухня", dot: "dot dot-grey", status: I18N.ru.printer_ready + " · " + I18N.ru.age_minutes.replace("{n}", "20") });
    // A printer that does not answer at all.
    await pushState(page, { printer_health: { [kitchen]: { state: "unknown", seen: minutesAgo(0), unreachable: true } } });
    assert.deepEqual((await cardStatus())[1], { title: "Кухня", dot: "dot dot-danger", status: I18N.ru.printer_unreachable });
    // One that does not print on its own is never green, whatever it said.
    await pushState(page, {
      printer_health: answered,
      venue_printers: [{ id: 2, name: "Кухня", system_name: kitchen, purpose: "kitchen", paper_width: 58, auto_print: false }],
    });
    assert.deepEqual(await cardStatus(), [{ title: "Кухня", dot: "dot dot-grey", status: I18N.ru.printer_ready + " · " + I18N.ru.auto_print_off }]);
    assert.deepEqual(page.errors, []);
  });

  test("the service being unreachable is said once at the top and repaints no printer", async () => {
    await fresh();
    await page.evaluate(() => (window.__stubs.CheckNetworkPrinter = { ok: true }));
    await page.click("#tabBtnPrinters");
    const fine = { [kitchen]: { state: "ok", seen: minutesAgo(0) } };
    await pushState(page, { online: false, running: true, error: "connect: connection refused", printer_health: fine });
    assert.equal(await page.textContent("#printersServiceText"), I18N.ru.service_unreachable_printing);
    assert.deepEqual((await cardStatus())[1], { title: "Кухня", dot: "dot dot-success", status: I18N.ru.printer_ready });
    await page.locator("#venuePrinterList .item-head").nth(1).click();
    assert.ok(await page.locator("#venuePrinterList .item-body .btn").first().isEnabled(), "a test print needs no service");
    await pushState(page, { online: false, running: true, error: "x", printer_health: { [kitchen]: { state: "paper-end", seen: minutesAgo(0) } } });
    assert.equal(await page.textContent("#printersServiceText"), I18N.ru.service_unreachable);
    assert.deepEqual((await cardStatus())[1], { title: "Кухня", dot: "dot dot-danger", status: I18N.ru.health_paper_end });
    await page.click("#tabBtnHome");
    assert.equal(await page.textContent("#statusLine"),
      I18N.ru.attention_line.replace("{name}", "Кухня").replace("{problem}", I18N.ru.attention_paper_end) + ". " + I18N.ru.service_unreachable);
    await pushState(page, { online: false, running: true, error: "x", printer_health: fine });
    assert.equal(await page.textContent("#statusTitle"), I18N.ru.agent_off);
    assert.equal(await page.textContent("#statusLine"), I18N.ru.service_unreachable_printing);
    assert.ok(await page.isHidden("#banner"), "said once, by the status block");
    await pushState(page, { online: true, error: "" });
    await page.click("#tabBtnPrinters");
    assert.ok(await page.isHidden("#printersServiceNote"));
  });

  test("missing, virtual and untestable printers", async () => {
    await fresh();
    await page.evaluate(() => (window.__stubs.CheckNetworkPrinter = { ok: true }));
    await page.click("#tabBtnPrinters");
    // PDFWriter is virtual but unused by the venue: tagged, no warning.
    const rows = await texts(page, "#printerRows .printer-line");
    assert.ok(rows[1].includes(I18N.ru.virtual_tag), rows[1]);
    assert.ok(await page.isHidden("#virtualWarn"));

    await pushState(page, {
      venue_printers: [
        { id: 1, name: "Касса", system_name: "EPSON TM-T88VI", purpose: "receipt", paper_width: 80, auto_print: false },
        { id: 2, name: "", system_name: "Gone", purpose: "bar", paper_width: 58, auto_print: true },
        { id: 3, name: "PDF", system_name: "PDFWriter", purpose: "kitchen", auto_print: true },
      ],
    });
    assert.deepEqual(await cardStatus(), [
      { title: "Касса", dot: "dot dot-grey", status: I18N.ru.printer_no_status + " · " + I18N.ru.auto_print_off },
      { title: "Gone", dot: "dot dot-warning", status: I18N.ru.printer_missing },
      { title: "PDF", dot: "dot dot-warning", status: I18N.ru.printer_virtual_err },
    ]);
    assert.equal(await page.textContent("#virtualWarnText"), I18N.ru.virtual_warn.replace("{name}", "PDFWriter"));
    const testable = [];
    for (const i of [0, 1, 2]) {
      await page.locator("#venuePrinterList .item-head").nth(i).click();
      testable.push(!(await page.locator("#venuePrinterList .item-body .btn").first().isDisabled()));
    }
    assert.deepEqual(testable, [true, false, false]);
  });

  test("a printer's health shows on its row, its card and the dashboard in ru, en and ka; a test print clears it", async () => {
    await fresh();
    // The printers answer nothing new here: the pushed health stands.
    await page.evaluate(() => (window.__stubs.CheckNetworkPrinter = { ok: true }));
    const seen = new Date().toISOString();
    const kitchenCard = async () => (await cardStatus()).find((c) => c.title === "Кухня");
    const kitchenRow = () => page.$$eval("#printerRows .printer-row", (rows) => rows
      .filter((r) => r.querySelector(".printer-name").title === "tcp://192.168.1.50:9100")
      .map((r) => ({ dot: r.querySelector(".dot").className, reason: r.querySelector(".printer-health").textContent })));
    for (const lang of ["ru", "en", "ka"]) {
      await pushState(page, { lang, printer_health: { [kitchen]: { state: "paper-end", seen } } });
      await page.click("#tabBtnHome");
      assert.equal(await page.textContent("#statusTitle"), I18N[lang].agent_warn, lang);
      assert.equal(await page.textContent("#statusLine"),
        I18N[lang].attention_line.replace("{name}", "Кухня").replace("{problem}", I18N[lang].attention_paper_end), lang);
      assert.match(await page.getAttribute("#statusIcon", "class"), /tone-danger/);
      assert.equal(await page.textContent("#metricPrinters"), I18N[lang].agent_warn, lang);
      await page.click("#tabBtnPrinters");
      assert.deepEqual(await kitchenCard(), { title: "Кухня", dot: "dot dot-danger", status: I18N[lang].health_paper_end }, lang);
      assert.deepEqual(await kitchenRow(), [{ dot: "dot dot-danger", reason: I18N[lang].health_paper_end }], lang);
    }

    // A printer that stops printing comes before one running low; one the
    // venue has not named goes by its address; one no longer listed is left out.
    await pushState(page, {
      lang: "en",
      printers: ["EPSON TM-T88VI", "PDFWriter", kitchen, "tcp://10.0.0.7:9100", "tcp://10.0.0.8:9100"],
      printer_health: {
        [kitchen]: { state: "near-end", seen },
        "tcp://10.0.0.7:9100": { state: "cover-open", seen },
        "tcp://10.0.0.8:9100": { state: "ok", seen },
        "tcp://10.0.0.9:9100": { state: "paper-end", seen },
      },
    });
    assert.equal(await page.textContent("#statusLine"), "10.0.0.7:9100: the cover is open; Кухня: paper is running low");
    assert.deepEqual(await kitchenCard(), { title: "Кухня", dot: "dot dot-warning", status: I18N.en.health_near_end });
    // Only running low: a warning, not a stop.
    await pushState(page, { lang: "en", printer_health: { [kitchen]: { state: "near-end", seen } } });
    assert.match(await page.getAttribute("#statusIcon", "class"), /tone-warning/);
    assert.equal(await page.textContent("#metricPrinters"), I18N.en.metric_ready);
    // A printer that does not tell its state is no alarm, and no green light.
    await pushState(page, { lang: "en", printer_health: { [kitchen]: { state: "unknown", seen } } });
    assert.equal(await page.textContent("#statusTitle"), I18N.en.agent_ok);
    assert.deepEqual(await kitchenRow(), [{ dot: "dot dot-grey", reason: I18N.en.printer_no_status }]);

    await pushState(page, { printer_health: { [kitchen]: { state: "cover-open", seen } } });
    await page.locator("#venuePrinterList .item-head").nth(1).click();
    await page.locator("#venuePrinterList .item-body .btn").first().click();
    await page.waitForFunction(() => document.querySelectorAll("#venuePrinterList .dot-danger").length === 0);
    assert.deepEqual(await kitchenCard(), { title: "Кухня", dot: "dot dot-success", status: I18N.ru.printer_ready });
    assert.deepEqual(page.errors, []);
  });

  test("one card open at a time; clicking an open head closes it", async () => {
    await fresh();
    await page.click("#tabBtnPrinters");
    const heads = page.locator("#venuePrinterList .item-head");
    await heads.nth(0).click();
    await heads.nth(1).click();
    assert.deepEqual(await page.$$eval("#venuePrinterList .item-head", (h) => h.map((x) => x.getAttribute("aria-expanded"))), ["false", "true"]);
    await heads.nth(1).click();
    assert.equal(await page.locator("#venuePrinterList .item-body").count(), 0);
  });

  test("a network printer is listed with tcp:// and adding it twice says it exists; remove drops it", async () => {
    await fresh();
    await page.click("#tabBtnPrinters");
    await page.fill("#lanAddr", " 192.168.1.60 ");
    await page.click("#lanAddBtn");
    await page.waitForSelector("#printerRows .printer-name[title='tcp://192.168.1.60:9100']");
    assert.equal(await page.inputValue("#lanAddr"), "");
    await page.fill("#lanAddr", "192.168.1.60");
    await page.press("#lanAddr", "Enter");
    await page.waitForFunction(() => document.querySelectorAll("#toastRoot .toast").length === 2);
    assert.deepEqual(await toastTexts(), [I18N.ru.lan_added, I18N.ru.lan_exists]);
    await page.locator("#printerRows .printer-row", { hasText: "192.168.1.60" }).locator("button.btn-danger-outline").click();
    await page.waitForSelector("#printerRows .printer-name[title='tcp://192.168.1.60:9100']", { state: "detached" });
    const removed = await page.evaluate(() => window.__calls.find((c) => c.method === "RemoveNetworkPrinter").args);
    assert.deepEqual(removed, ["192.168.1.60:9100"]);
  });

  test("the printer form adds, edits and the confirm dialog removes; Escape closes", async () => {
    await fresh();
    await page.click("#tabBtnPrinters");
    await page.click("#addPrinterBtn");
    assert.ok(await page.isVisible("#printerModal"));
    assert.equal(await page.evaluate(() => document.activeElement.id), "printerSelect");
    assert.equal(await page.evaluate(() => document.body.classList.contains("scroll-locked")), true);
    await page.keyboard.press("Escape");
    assert.ok(await page.isHidden("#printerModal"));
    assert.equal(await page.evaluate(() => document.body.classList.contains("scroll-locked")), false);

    await page.click("#addPrinterBtn");
    await page.selectOption("#printerSelect", "PDFWriter");
    await page.check("#printerForm input[name=purpose][value=bar]");
    await page.check("#printerForm input[name=width][value='58']");
    await page.click("#printerSaveBtn");
    await page.waitForSelector("#printerModal", { state: "hidden" });
    const added = await page.evaluate(() => window.__calls.find((c) => c.method === "AddVenuePrinter").args);
    assert.deepEqual(added, ["PDFWriter", "bar", 58]);
    assert.equal(await page.locator("#venuePrinterList .item-card").count(), 3);

    await page.locator("#venuePrinterList .item-head").nth(1).click();
    await page.locator("#venuePrinterList .item-body button", { hasText: I18N.ru.edit }).click();
    assert.ok(await page.isHidden("#printerSelectRow"));
    assert.equal(await page.textContent("#printerModalTitle"), I18N.ru.edit_printer);
    await page.check("#printerForm input[name=width][value='80']");
    await page.click("#printerSaveBtn");
    await page.waitForSelector("#printerModal", { state: "hidden" });
    const updated = await page.evaluate(() => window.__calls.find((c) => c.method === "UpdateVenuePrinter").args);
    assert.deepEqual(updated, [2, "kitchen", 80, true]);

    assert.equal(await page.getAttribute("#venuePrinterList .item-card:nth-child(2) .item-head", "aria-expanded"), "true");
    await page.locator("#venuePrinterList .item-body button", { hasText: I18N.ru.unassign_printer }).click();
    assert.equal(await page.textContent("#confirmText"), I18N.ru.unassign_printer_confirm.replace("{name}", "Кухня"));
    await page.click("#confirmOk");
    await page.waitForSelector("#confirm", { state: "hidden" });
    assert.deepEqual(await texts(page, "#venuePrinterList .item-title"), ["Касса", "PDFWriter"]);
  });

  test("a failed switch is set back", async () => {
    await fresh();
    await page.click("#tabBtnPrinters");
    await page.evaluate(() => {
      window.__stubs.SetPrintingEnabled = { ok: false, error: "save_failed" };
    });
    await page.click("#swPrinting");
    await page.waitForSelector("#toastRoot .toast");
    assert.equal(await page.isChecked("#swPrinting"), true);
  });
});

describe("one meaning, one look", () => {
  test("the rotate icon only refreshes; each tab has one refresh; removing says what goes; copying is secondary", async () => {
    await fresh();
    const rotating = await page.$$eval('[data-icon="rotate"]', (nodes) => nodes.map((n) => n.closest("button").id));
    assert.deepEqual(rotating, ["printersRefresh", "terminalRefresh"]);
    for (const id of rotating) assert.equal(await page.textContent("#" + id), I18N.ru.refresh);
    await page.evaluate(() => (window.__stubs.CheckNetworkPrinter = { ok: true }));
    await page.click("#tabBtnPrinters");
    await page.locator("#venuePrinterList .item-head").first().click();
    assert.equal(await page.locator("#venuePrinterList .item-body .btn-danger-outline").textContent(), I18N.ru.unassign_printer);
    assert.equal(await page.locator("#printerRows .printer-row .btn-danger-outline:visible").textContent(), I18N.ru.delete_from_computer);
    assert.ok(!(await page.getAttribute("#copyVersionBtn", "class")).includes("btn-primary"));
    // The pairing card sits in the middle of the window.
    await pushState(page, { paired: false });
    for (const width of [1000, 1280]) {
      await page.setViewportSize({ width, height: 800 });
      const off = await page.$eval(".pair-card", (card) => {
        const r = card.getBoundingClientRect();
        return { x: Math.abs(r.left + r.width / 2 - window.innerWidth / 2), y: Math.abs(r.top + r.height / 2 - window.innerHeight / 2) };
      });
      assert.ok(off.x < 20 && off.y < 80, width + ": " + JSON.stringify(off));
    }
  });
});

describe("terminal tab", () => {
  test("a shop owner's words, a progress line that reaches its last step, and no light without a reason", async () => {
    await fresh();
    await page.click("#tabBtnTerminal");
    const provider = page.locator(".provider-btn", { hasText: I18N.ru.provider_plain_lan_ecr });
    assert.equal(await provider.locator(".provider-hint").textContent(), "LAN / USB ECR · " + I18N.ru.provider_hint_lan_ecr);
    const current = () => page.$eval("#payProgress [aria-current=step]", (n) => n.dataset.step);
    assert.equal(await current(), "1");
    await provider.click();
    assert.equal(await current(), "2");
    await page.fill("#payAddress", "10.0.0.5:10009");
    assert.equal(await current(), "3", "everything it needs is there: connect");
    await page.click("#paySaveBtn");
    await page.waitForSelector("#payListPanel .item-card");
    const card = () => page.$eval("#payListPanel .item-card", (c) => [c.querySelector(".dot").className, c.querySelector(".item-status").textContent]);
    assert.deepEqual(await card(), ["dot dot-success", I18N.ru.pay_term_ready]);
    await pushState(page, { payments_enabled: false });
    assert.deepEqual(await card(), ["dot dot-warning", I18N.ru.pay_off_here]);
    await pushState(page, { payments_enabled: true, online: false });
    assert.deepEqual(await card(), ["dot dot-warning", I18N.ru.pay_service_lost]);

    // The tab's refresh reads the terminals again, not the printers.
    await page.evaluate(() => (window.__calls.length = 0));
    await page.click("#terminalRefresh");
    await page.waitForSelector("#terminalRefresh:not([aria-busy])");
    const calls = await page.evaluate(() => window.__calls.map((c) => c.method));
    assert.ok(calls.includes("State") && calls.includes("PaymentProviders") && !calls.includes("RefreshPrinters"), calls.join());

    // Payments on with no terminal is no green "On".
    await pushState(page, { online: true, payments_enabled: true, payment_terminals: [], pay_provider: "" });
    await page.click("#tabBtnHome");
    assert.equal(await page.textContent("#metricPayments"), I18N.ru.pay_no_terminal);
    assert.match(await page.getAttribute("#metricPayments", "class"), /tone-warning/);
    assert.equal(await page.textContent("#metricPaymentsSub"), "0/0");
  });

  test("saving a terminal switches the setup form to a list with one card", async () => {
    await fresh();
    await page.click("#tabBtnTerminal");
    assert.ok(await page.isVisible("#payStep1"));
    assert.ok(await page.isHidden("#addTerminalBtn"));
    await page.locator(".provider-btn", { hasText: "LAN / USB ECR" }).click();
    assert.equal(await page.getAttribute("#payAddress", "placeholder"), "192.168.1.50:10009");
    assert.equal(await page.inputValue("#payName"), "Терминал 1");
    assert.ok(await page.isHidden("#payExchangeDir"));
    await page.click("#paySaveBtn");
    // Said beside the form, the field that lacks it focused.
    assert.equal(await page.textContent("#payFormError"), I18N.ru.pay_need_address);
    assert.ok(await page.evaluate(() => document.activeElement === document.getElementById("payAddress")));
    assert.deepEqual(await toastTexts(), []);
    await page.fill("#payAddress", "10.0.0.5:10009");
    assert.ok(await page.isHidden("#payFormError"));
    await page.click("#paySaveBtn");
    await page.waitForSelector("#payListPanel .item-card");
    assert.equal(await page.locator("#payListPanel .item-card").count(), 1);
    assert.ok(await page.isHidden("#paySetupPanel"));
    const save = await page.evaluate(() => window.__calls.find((c) => c.method === "SavePaymentTerminal").args);
    assert.deepEqual(save, [0, "lan_ecr", "lan", "10.0.0.5:10009", "", "", "", "/operation=1 /amount={amount_cents}", "Терминал 1", true]);
    assert.deepEqual(await texts(page, "#payListPanel .item-sub"), ["LAN / USB ECR · 10.0.0.5:10009"]);
  });

  test("the next free name counts past the highest number and the number of terminals", async () => {
    await fresh();
    await page.click("#tabBtnTerminal");
    const term = (name, id) => ({ id, provider: "lan_ecr", name, address: "1.2.3.4:1", enabled: true });
    for (const [list, expected] of [
      [[term("Терминал 1", 1), term("терминал 3", 2)], "Терминал 4"],
      [[term("", 1), term("", 2)], "Терминал 3"],
      [[term("Kassa", 1)], "Терминал 2"],
    ]) {
      await pushState(page, { payment_terminals: list, pay_provider: "lan_ecr" });
      await page.click("#addTerminalBtn");
      assert.equal(await page.inputValue("#payName"), expected);
      await page.click(".pay-cancel:visible");
    }
  });

  test("a single legacy terminal edits with id -1 and keeps its slip setting; typing survives state events", async () => {
    await fresh();
    await page.click("#tabBtnTerminal");
    await pushState(page, { pay_provider: "lan_ecr", pay_address: "10.1.1.1:10009", pay_print_slip: false, payment_mode: "ecr:lan_ecr+sandbox" });
    await page.click("#payListPanel .item-head");
    const switches = page.locator("#payListPanel .item-body input[role=switch]");
    assert.deepEqual([await switches.nth(0).isChecked(), await switches.nth(1).isChecked()], [true, false]);
    await page.locator("#payListPanel .item-body button", { hasText: I18N.ru.pay_edit }).click();
    assert.equal(await page.textContent("#paySaveLabel"), I18N.ru.pay_save_edit);
    await page.fill("#payTerminalId", "EMU-9");
    await pushState(page, { pay_provider: "lan_ecr", pay_address: "10.1.1.1:10009", pay_print_slip: false });
    assert.equal(await page.inputValue("#payTerminalId"), "EMU-9");
    await page.click("#paySaveBtn");
    await page.waitForSelector("#paySetupPanel", { state: "hidden" });
    const save = await page.evaluate(() => window.__calls.filter((c) => c.method === "SavePaymentTerminal").pop().args);
    assert.deepEqual([save[0], save[4], save[9]], [-1, "EMU-9", false]);
  });

  test("a failed test says once that the terminal does not answer; clearing the last terminal returns to step 1", async () => {
    await fresh();
    await page.click("#tabBtnTerminal");
    await page.locator(".provider-btn", { hasText: "Консоль / CLI" }).click();
    assert.equal(await page.inputValue("#payCliArgs"), "/operation=1 /amount={amount_cents}");
    await page.click("#payTestBtn");
    await page.waitForSelector("#payTestBtn:not([disabled])");
    assert.deepEqual(await toastTexts(), [I18N.ru.pay_test_fail]);
    await page.fill("#payCliPath", "/opt/pinpad");
    await page.click("#paySaveBtn");
    await page.waitForSelector("#payListPanel .item-card");
    await page.click("#payListPanel .item-head");
    await page.locator("#payListPanel .item-body button", { hasText: I18N.ru.pay_clear }).click();
    await page.click("#confirmOk");
    await page.waitForSelector("#payStep1:not([hidden])");
    assert.ok(await page.isHidden("#payListPanel"));
  });
});

describe("settings, about and the update panel", () => {
  test("hour select: 24 and non-integers show 03:00; a failed choice is set back", async () => {
    await fresh();
    await page.click("#tabBtnSettings");
    assert.ok(await page.isHidden("#hourRow"));
    await page.click("#swAutoInstall");
    await page.waitForSelector("#hourRow:not([hidden])");
    assert.equal(await page.locator("#hourSelect option").count(), 24);
    for (const hour of [24, 7.5, -1]) {
      await pushState(page, { update_install_hour: hour });
      assert.equal(await page.$eval("#hourSelect", (s) => s.selectedOptions[0].textContent), "03:00", String(hour));
    }
    await pushState(page, { update_install_hour: 5 });
    await page.evaluate(() => {
      window.__stubs.SetUpdateInstallHour = { ok: false, error: "save_failed" };
    });
    await page.selectOption("#hourSelect", "22");
    await page.waitForSelector("#toastRoot .toast");
    assert.equal(await page.inputValue("#hourSelect"), "5");
  });

  test("platform words: linux and windows use tray texts and no Dock row; hiding the tray shows the note", async () => {
    await fresh();
    await page.click("#tabBtnSettings");
    assert.ok(await page.isVisible("#dockRow"));
    assert.equal(await page.textContent("#trayTitle"), I18N.ru.tray_icon_darwin);
    for (const os of ["linux", "windows"]) {
      await pushState(page, { os });
      assert.ok(await page.isHidden("#dockRow"), os);
      assert.equal(await page.textContent("#trayTitle"), I18N.ru.tray_icon_windows);
    }
    await pushState(page, { os: "linux", needs_move: true });
    assert.ok(await page.isDisabled("#swAutostart"));
    assert.ok(await page.isChecked("#swAutostart"));
    assert.equal(await page.textContent("#bannerText"), I18N.ru.needs_move_linux);
    await pushState(page, { os: "windows", tray_icon: false });
    assert.equal(await page.textContent("#hiddenNoteText"), I18N.ru.hidden_hint_windows);

    await fresh();
    await page.click("#tabBtnSettings");
    await page.click("#swTray");
    await page.waitForSelector("#hiddenNote:not([hidden])");
    assert.equal(await page.textContent("#hiddenNoteText"), I18N.ru.hidden_hint_darwin);
    await page.click("#swTray");
    await page.waitForSelector("#hiddenNote", { state: "hidden" });
    const calls = await page.evaluate(() => window.__calls.filter((c) => c.method === "SetTrayIcon").map((c) => c.args));
    assert.deepEqual(calls, [[false], [true]]);
  });

  test("update panel: progress is clamped, zero sweeps, unpaired never shows it, install runs to the end", async () => {
    await fresh();
    assert.ok(await page.isVisible("#updateBanner"));
    assert.equal(await page.textContent("#updateText"), "Сейчас v1.2.3. Лучше обновиться до v1.2.6.");
    const panel = () => page.evaluate(() => ({
      width: document.getElementById("updateFill").style.width,
      sweep: document.getElementById("updateFill").classList.contains("indeterminate"),
      label: document.getElementById("updateLabel").textContent,
      disabled: document.getElementById("updateBtn").disabled,
    }));
    await pushState(page, { update_busy: true, update_progress: 140 });
    assert.deepEqual(await panel(), { width: "100%", sweep: false, label: I18N.ru.update_downloading + " 100%", disabled: true });
    await pushState(page, { update_busy: true, update_progress: -5 });
    assert.deepEqual(await panel(), { width: "", sweep: true, label: I18N.ru.update_downloading, disabled: true });
    await pushState(page, { update_busy: false, update_ready: true });
    assert.equal((await panel()).label, I18N.ru.update_restarting);
    await pushState(page, { paired: false, update_busy: false, update_ready: false });
    assert.ok(await page.isHidden("#updateBanner"));

    await fresh();
    await page.click("#tabBtnAbout");
    await page.click("#updateCheckBtn");
    await page.waitForSelector("#toastRoot .toast");
    assert.deepEqual(await toastTexts(), [I18N.ru.update_found.replace("{latest}", "1.2.6")]);
    await page.click("#updateBtn");
    await page.waitForFunction(() => document.querySelectorAll("#toastRoot .toast").length === 3);
    assert.deepEqual((await toastTexts()).slice(1), [I18N.ru.update_restarting, I18N.ru.update_ok]);
    assert.ok(await page.isHidden("#updateBanner"));
    assert.equal(await page.textContent("#version"), "1.2.6");
  });

  test("build date by language; an invalid date is shown as it came", async () => {
    await fresh();
    await page.click("#tabBtnAbout");
    const shown = async (lang, date) => {
      await pushState(page, { lang, build_date: date });
      return page.textContent("#aboutBuildDate");
    };
    assert.equal(await shown("en", "2026-12-01"), "Dec 1, 2026");
    assert.match(await shown("ru", "2026-12-01"), /^1 дек\.? 2026/);
    const ka = await shown("ka", "2026-12-01");
    assert.match(ka, /^1 დეკ\.? 2026/);
    assert.equal(await shown("en", "2026-02-30"), "2026-02-30");
    assert.equal(await shown("en", "nightly"), "nightly");
    await pushState(page, { lang: "en", build_date: "" });
    assert.ok(await page.isHidden("#aboutBuildDate"));
    assert.equal(await page.textContent("#aboutVersion"), "Version 1.2.3 (Universal)");
    await pushState(page, { lang: "en", arch: "", os: "linux" });
    assert.equal(await page.textContent("#aboutVersion"), "Version 1.2.3 (linux)");
  });

  test("copy version info puts the description on the clipboard", async () => {
    await fresh();
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: site.server.url });
    await page.click("#tabBtnAbout");
    await page.click("#copyVersionBtn");
    await page.waitForSelector("#toastRoot .toast");
    const text = await page.evaluate(() => navigator.clipboard.readText());
    assert.equal(text, [
      "Vedadu Vevad", "Версия 1.2.3 (Universal)", await page.textContent("#aboutBuildDate"), "OS: darwin",
      "Device: Front-Desk-PC", "Venue: Varere Vovaz", "Server: https://api.orvena.example",
    ].join("\n"));
    assert.deepEqual(await toastTexts(), [I18N.ru.about_copied]);
  });

  test("switching the language relabels every text and accessible label without a reload", async () => {
    await fresh();
    await page.evaluate(() => {
      window.__sameDocument = true;
    });
    await page.click("#tabBtnSettings");
    for (const lang of ["en", "ka", "ru"]) {
      const label = { ru: "Русский", en: "English", ka: "ქართული" }[lang];
      await page.click(`#langButtons button:text-is("${label}")`);
      await page.waitForFunction((l) => document.documentElement.lang === l, lang);
      const statics = await page.$$eval("[data-t]", (n) => n.map((x) => [x.dataset.t, x.textContent]));
      for (const [key, text] of statics) assert.equal(text, I18N[lang][key], `${lang} ${key}`);
      const labels = await page.$$eval("[data-aria]", (n) => n.map((x) => [x.dataset.aria, x.getAttribute("aria-label")]));
      assert.ok(labels.length > 0);
      for (const [key, text] of labels) assert.equal(text, I18N[lang][key], `${lang} aria ${key}`);
      assert.equal(await page.getAttribute("#payName", "placeholder"), I18N[lang].pay_name_prefix + " 1");
      assert.equal(await page.textContent("#statusTitle"), I18N[lang].agent_ok);
      assert.equal(await page.getAttribute("#langButtons button[aria-pressed=true]", "data-lang-value"), lang);
    }
    assert.equal(await page.evaluate(() => window.__sameDocument), true);
  });

  test("theme buttons set the root attribute and the colours", async () => {
    await fresh();
    await page.click("#tabBtnSettings");
    const bg = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(await bg(), "rgb(233, 237, 243)");
    await page.click("#themeButtons [data-theme-value=dark]");
    assert.equal(await page.getAttribute("html", "data-theme"), "dark");
    assert.equal(await bg(), "rgb(16, 24, 39)");
    await page.click("#themeButtons [data-theme-value=system]");
    await page.waitForFunction(() => document.documentElement.dataset.theme === "system");
    assert.equal(await bg(), "rgb(233, 237, 243)", "the browser prefers light here");
    const calls = await page.evaluate(() => window.__calls.filter((c) => c.method === "SetTheme").map((c) => c.args[0]));
    assert.deepEqual(calls, ["dark", "system"]);
  });

  test("disconnect asks first and then shows the pairing screen", async () => {
    await fresh();
    await page.click("#tabBtnSettings");
    await page.evaluate(async () => {
      const s = await window.vvBridge.call("App.State");
      window.__stubs.Unpair = { ok: true, state: Object.assign(s, { paired: false }) };
    });
    await page.click("#disconnectBtn");
    assert.equal(await page.textContent("#confirmText"), I18N.ru.disconnect_confirm);
    await page.click("#confirmCancel");
    assert.equal(await page.evaluate(() => window.__calls.some((c) => c.method === "Unpair")), false);
    await page.click("#disconnectBtn");
    await page.click("#confirmOk");
    await page.waitForSelector("#viewPair:not([hidden])");
    assert.ok(await page.isHidden("#sidebar"));
    assert.deepEqual(await visibleTab(), ["tabHome"]);
  });
});
