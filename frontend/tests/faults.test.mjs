// Faults a cashier met on the page, one case each, in preview with the
// bridge hook (support.mjs): each case drives the page the way the fault
// was found and checks what a user must see instead.
import assert from "node:assert/strict";
import { test } from "node:test";
import { openPage, pushState, textTable, usePreviewSite } from "./support.mjs";

const I18N = textTable();
const ru = I18N.ru;
const site = usePreviewSite();

// A terminal with a console program, the kind the faults were found with.
const CLI_TERMINAL = { id: 4, provider: "cli", name: "Касса 1", cli_path: "/opt/bank/pinpad", cli_args: "/amount={amount_cents}", enabled: true };
const WITH_TERMINAL = { payment_terminals: [CLI_TERMINAL], pay_provider: "cli", pay_cli_path: "/opt/bank/pinpad" };

const visible = (page, selector) => page.isVisible(selector);
const lastToast = (page) => page.textContent("#toastRoot .toast:last-child .toast-text");

async function openTerminalCard(page) {
  await pushState(page, WITH_TERMINAL);
  await page.click("#tabBtnTerminal");
  await page.click("#payListPanel .item-head");
}

// Marks the focused element, sends a state event (drawn at once), and says
// whether the same element still has the focus.
async function focusSurvives(page, selector, changes = {}) {
  await page.focus(selector);
  await page.evaluate(() => (document.activeElement.dataset.marked = "yes"));
  await pushState(page, Object.assign({ rtt_ms: 41 }, changes));
  return page.evaluate(() => document.activeElement && document.activeElement.dataset.marked === "yes");
}

const CASES = [
  {
    name: "1. Add terminal opens at step 1, not with the first terminal's protocol",
    async run(page) {
      await pushState(page, WITH_TERMINAL);
      await page.click("#tabBtnTerminal");
      await page.click("#addTerminalBtn");
      assert.ok(await visible(page, "#payStep1"));
      assert.ok(!(await visible(page, "#payForm")));
      assert.equal(await page.$$eval(".provider-btn[aria-pressed=true]", (n) => n.length), 0);
    },
  },
  {
    name: "when the last terminal is removed elsewhere, setting up starts again at step 1",
    async run(page) {
      await pushState(page, WITH_TERMINAL);
      await page.click("#tabBtnTerminal");
      await pushState(page, {});
      assert.ok(await visible(page, "#payStep1"));
      assert.ok(!(await visible(page, "#payForm")));
    },
  },
  {
    name: "2. a failed terminal save keeps the form exactly as it was",
    async run(page) {
      await openTerminalCard(page);
      await page.locator("#payListPanel .item-body button", { hasText: ru.pay_edit }).click();
      await page.fill("#payCliPath", "/opt/bank/pinpad2");
      // The failed answer's state names another protocol for the terminal.
      await page.evaluate(async () => {
        const s = await window.vvBridge.call("App.State");
        Object.assign(s, { pay_provider: "lan_ecr", payment_terminals: [{ id: 4, provider: "lan_ecr", address: "10.0.0.9:10009" }] });
        window.__stubs.SavePaymentTerminal = () => ({ ok: false, error: "save_failed", state: s });
      });
      await page.click("#paySaveBtn");
      await page.waitForSelector("#toastRoot .toast-error");
      assert.ok(await visible(page, "#payCliPath"));
      assert.equal(await page.inputValue("#payCliPath"), "/opt/bank/pinpad2");
      assert.equal(await page.inputValue("#payName"), "Касса 1");
      assert.ok((await page.textContent("#paySelectedProtocol")).includes(ru.provider_plain_cli));
      assert.equal(await page.textContent("#paySaveLabel"), ru.pay_save_edit);
    },
  },
  {
    name: "3. preview never asks the real service",
    before: (page) => page.addInitScript(() => {
      // What the shell's runtime.js would have installed before the mock.
      window.__realCalls = [];
      window.vvBridge = {
        call: (name) => {
          window.__realCalls.push(name);
          return Promise.resolve({ paired: true, venue: "The real venue", lang: "en" });
        },
        on: () => () => {},
      };
    }),
    async run(page) {
      // Drawn from the mock's state, which comes after any early question.
      await page.waitForFunction(() => document.getElementById("metricVenue").textContent === "Varere Vovaz");
      assert.deepEqual(await page.evaluate(() => window.__realCalls), []);
    },
  },
  {
    name: "4. the update panel recovers from a failed or thrown install",
    async run(page) {
      for (const answer of [{ ok: false, error: "update_failed", detail: "digest mismatch" }, "throw"]) {
        await page.evaluate((a) => {
          window.__stubs.InstallUpdate = () => (a === "throw" ? Promise.reject(new Error("down")) : a);
        }, answer);
        await page.click("#updateBtn");
        await page.waitForSelector("#toastRoot .toast-error:last-child");
        await page.waitForSelector("#updateBtn:not([disabled])", { timeout: 20000 });
        assert.equal(await page.textContent("#updateLabel"), ru.update_btn);
        await page.evaluate(() => document.getElementById("toastRoot").replaceChildren());
      }
    },
  },
  {
    name: "5. a pairing error goes once pairing succeeds and does not come back after a disconnect",
    async run(page) {
      await pushState(page, { paired: false });
      await page.evaluate(async () => {
        const paired = await window.vvBridge.call("App.State");
        let calls = 0;
        window.__stubs.Pair = () => (++calls === 1 ? { ok: false, error: "network" } : { ok: true, state: paired });
      });
      await page.fill("#code", "ABCD1234");
      await page.click("#pairBtn");
      await page.waitForSelector("#pairError:not([hidden])");
      await page.click("#pairBtn");
      await page.waitForSelector("#sidebar:not([hidden])");
      await pushState(page, { paired: false });
      assert.ok(await visible(page, "#viewPair"));
      assert.ok(!(await visible(page, "#pairError")));
    },
  },
  {
    name: "6. the service going away leaves what a printer said, with its age",
    async run(page) {
      await page.evaluate(() => (window.__stubs.CheckNetworkPrinter = { ok: true }));
      const seen = new Date(Date.now() - 3 * 3600 * 1000).toISOString();
      await pushState(page, { online: false, printer_health: { "tcp://192.168.1.50:9100": { state: "paper-end", seen } } });
      assert.equal(await page.textContent("#metricPrinters"), ru.agent_warn);
      await page.click("#tabBtnPrinters");
      const kitchen = page.locator("#venuePrinterList .item-card", { hasText: "Кухня" });
      assert.equal(await kitchen.locator(".item-status").textContent(), ru.health_paper_end + " · " + ru.age_hours.replace("{n}", "3"));
      assert.notEqual(await kitchen.locator(".item-status").textContent(), ru.printer_offline);
    },
  },
  {
    name: "7. the support address comes from the build",
    before: (page) => page.route("**/build-settings.js", (route) => route.fulfill({
      contentType: "text/javascript",
      body: 'export const SUPPORT_EMAIL = "help@shop.test";\nexport const PRODUCTION_ORIGIN = "https://pos.shop.test";\n',
    })),
    async run(page) {
      assert.equal(await page.textContent("#supportEmail"), "help@shop.test");
      await pushState(page, { server: "" });
      assert.equal(await page.textContent("#aboutServer"), "https://pos.shop.test");
    },
  },
  {
    name: "8. the page names its icon, and the icon is there",
    async run(page) {
      const icon = await page.evaluate(async () => {
        const link = document.querySelector("link[rel~=icon]");
        if (!link) return null;
        const res = await fetch(link.href);
        return { ok: res.ok, type: res.headers.get("content-type") };
      });
      assert.deepEqual(icon, { ok: true, type: "image/png" });
    },
  },
  {
    name: "9. an agent that does not answer is said so, and the page is drawn once it answers",
    before: (page) => page.addInitScript(() => {
      window.__stubs.State = () => Promise.reject(new Error("the agent cannot be reached"));
    }),
    async run(page) {
      assert.ok(await visible(page, "#viewUnreachable"));
      assert.equal(await page.textContent("#viewUnreachable h1"), I18N.en.agent_unreachable_title);
      const asked = await page.evaluate(() => window.__calls.filter((c) => c.method === "State").length);
      await page.evaluate(() => delete window.__stubs.State);
      await page.waitForSelector("#sidebar:not([hidden])", { timeout: 15000 });
      assert.ok(!(await visible(page, "#viewUnreachable")));
      assert.ok(asked >= 1);
    },
  },
  {
    name: "10. focus stays where it was when a state event redraws cards and rows",
    async run(page) {
      await page.click("#tabBtnPrinters");
      await page.click("#venuePrinterList .item-head");
      assert.ok(await focusSurvives(page, "#venuePrinterList .item-card.open .item-head"), "venue printer card");
      assert.ok(await focusSurvives(page, "#venuePrinterList .item-body .btn"), "button in an open card");
      assert.ok(await focusSurvives(page, "#printerRows .printer-row .btn:visible"), "network printer row");
      await openTerminalCard(page);
      assert.ok(await focusSurvives(page, "#payListPanel .item-body input[role=switch]", WITH_TERMINAL), "terminal card switch");
    },
  },
  {
    name: "deleting a terminal, or a network printer the venue uses, asks first",
    async run(page) {
      await openTerminalCard(page);
      await page.locator("#payListPanel .item-body button", { hasText: ru.pay_clear }).click();
      assert.ok(await visible(page, "#confirm"));
      assert.equal(await page.textContent("#confirmTitle"), ru.delete_terminal_title);
      await page.click("#confirmCancel");
      await page.click("#tabBtnPrinters");
      await page.click("#printerRows .printer-row .btn-danger-outline:visible");
      assert.ok(await visible(page, "#confirm"));
      assert.equal(await page.textContent("#confirmTitle"), ru.remove_network_title);
      const calls = await page.evaluate(() => window.__calls.map((c) => c.method));
      assert.ok(!calls.includes("ClearPaymentTerminal") && !calls.includes("RemoveNetworkPrinter"), calls.join());
    },
  },
  {
    name: "adding with an empty field says what is missing",
    async run(page) {
      await page.click("#tabBtnPrinters");
      await page.click("#lanAddBtn");
      // Beside the field, not in a toast.
      assert.equal(await page.textContent("#lanError"), ru.lan_need_address);
      assert.equal(await page.getAttribute("#lanAddr", "aria-invalid"), "true");
      assert.equal(await page.locator("#toastRoot .toast").count(), 0);
      await page.fill("#lanAddr", "not an address:x");
      assert.ok(await page.isHidden("#lanError"), "typing clears it");
      await page.evaluate(() => (window.__stubs.AddNetworkPrinter = { ok: false, error: "bad_addr", detail: "invalid port" }));
      await page.click("#lanAddBtn");
      await page.waitForSelector("#lanError:not([hidden])");
      assert.equal(await page.textContent("#lanError"), ru.err_bad_addr);
      assert.equal(await page.locator("#toastRoot .toast").count(), 0);
      await pushState(page, { paired: false });
      await page.click("#pairBtn");
      assert.equal(await page.textContent("#pairError"), ru.field_required.replace("{field}", ru.code));
      assert.ok(!(await page.evaluate(() => window.__calls.some((c) => c.method === "Pair"))));
    },
  },
  {
    name: "at the window's minimum width the three figures share a row; the download label stays on one line",
    size: { width: 880, height: 600 },
    async run(page) {
      const tops = await page.$$eval(".metrics .metric:not(.metric-venue)", (n) => n.map((m) => Math.round(m.getBoundingClientRect().top)));
      assert.equal(new Set(tops).size, 1, tops.join());
      await pushState(page, { lang: "ka", update_busy: true, update_progress: 40 });
      const lines = await page.$eval("#updateLabel", (l) => Math.round(l.getBoundingClientRect().height / parseFloat(getComputedStyle(l).lineHeight)));
      assert.equal(lines, 1);
    },
  },
  {
    name: "words: dialogs close with Close, the splash is labelled, Linux is told what to do",
    async run(page) {
      assert.deepEqual(await page.$$eval(".dialog-head .icon-btn", (n) => n.map((b) => b.getAttribute("aria-label"))), [ru.close, ru.close, ru.close]);
      assert.equal(await page.getAttribute("#bootSplash", "aria-label"), ru.loading);
      await pushState(page, { os: "linux", needs_move: true });
      assert.equal(await page.textContent("#bannerText"), ru.needs_move_linux);
    },
  },
];

for (const c of CASES) {
  test(c.name, async () => {
    const page = await openPage(site.browser, site.server.url + "?preview=1", Object.assign({ before: c.before }, c.size));
    try {
      await c.run(page);
      assert.deepEqual(page.errors, []);
    } finally {
      await page.context().close();
    }
  });
}
