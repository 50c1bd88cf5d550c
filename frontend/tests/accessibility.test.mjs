// axe-core on every view in both themes, and every control reachable and
// usable from the keyboard.
import assert from "node:assert/strict";
import path from "node:path";
import { test } from "node:test";
import { openPage, pushState, repoDir, settled, usePreviewSite } from "./support.mjs";
import { VIEWS } from "./views.mjs";

const axePath = path.join(repoDir, "node_modules/axe-core/axe.min.js");
const site = usePreviewSite();



async function openView(view, theme) {
  const page = await openPage(site.browser, site.server.url + "?preview=1", { colorScheme: theme });
  await page.evaluate((t) => window.vvBridge.call("App.SetTheme", t), theme);
  await pushState(page, {});
  await page.waitForFunction((t) => document.documentElement.dataset.theme === t, theme);
  await VIEWS[view](page);
  await settled(page);
  return page;
}

for (const theme of ["light", "dark"]) {
  test(`axe finds nothing serious on any view (${theme})`, async () => {
    const found = [];
    for (const view of Object.keys(VIEWS)) {
      const page = await openView(view, theme);
      await page.addScriptTag({ path: axePath });
      const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ["violations"] }));
      for (const v of result.violations) {
        if (v.impact === "serious" || v.impact === "critical") {
          found.push(`${view}: ${v.id} (${v.impact}) ${v.nodes.slice(0, 3).map((n) => n.target.join(" ")).join(", ")}`);
        }
      }
      await page.context().close();
    }
    assert.deepEqual(found, []);
  });
}

// Tabs through the page and returns the ids (or descriptions) of what got focus.
async function tabStops(page, limit = 150) {
  const seen = [];
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press("Tab");
    const id = await page.evaluate(() => {
      const el = document.activeElement;
      if (!el || el === document.body) return "";
      if (!el.dataset.kbd) el.dataset.kbd = "k" + Math.random().toString(36).slice(2);
      return el.dataset.kbd;
    });
    if (id && seen[0] === id) break;
    if (id) seen.push(id);
  }
  return seen;
}

test("every visible control is reachable by Tab on every view", async () => {
  const unreachable = [];
  for (const view of Object.keys(VIEWS)) {
    const page = await openView(view, "light");
    await page.evaluate(() => document.activeElement && document.activeElement.blur());
    const stops = new Set(await tabStops(page));
    const missed = await page.evaluate((reached) => {
      const modal = document.querySelector(".modal:not([hidden])");
      const scope = modal || document;
      return [...scope.querySelectorAll("button, input, select, a[href], [tabindex]")]
        .filter((el) => !el.disabled && el.offsetParent !== null)
        .filter((el) => !(el.type === "radio" && !el.checked))
        .filter((el) => !el.closest("[hidden]"))
        .filter((el) => !reached.includes(el.dataset.kbd))
        .map((el) => el.id || el.className || el.textContent.trim().slice(0, 30));
    }, [...stops]);
    for (const m of missed) unreachable.push(`${view}: ${m}`);
    await page.context().close();
  }
  assert.deepEqual(unreachable, []);
});

test("keyboard operates tabs, switches, cards and dialogs", async () => {
  const page = await openView("home", "light");
  await page.focus("#tabBtnTerminal");
  await page.keyboard.press("Enter");
  assert.equal(await page.isVisible("#tabTerminal"), true);
  await page.keyboard.press("ArrowDown");
  assert.equal(await page.isVisible("#tabSettings"), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), "tabBtnSettings");
  await page.focus("#swAutostart");
  await page.keyboard.press("Space");
  await page.waitForFunction(() => window.__calls.some((c) => c.method === "SetAutostart"));
  assert.deepEqual(await page.evaluate(() => window.__calls.find((c) => c.method === "SetAutostart").args), [false]);

  await page.focus("#tabBtnPrinters");
  await page.keyboard.press("Space");
  await page.focus("#venuePrinterList .item-head");
  await page.keyboard.press("Enter");
  assert.equal(await page.getAttribute("#venuePrinterList .item-head", "aria-expanded"), "true");

  await page.focus("#addPrinterBtn");
  await page.keyboard.press("Enter");
  assert.equal(await page.evaluate(() => document.activeElement.id), "printerSelect");
  // Tab stays inside the dialog.
  for (let i = 0; i < 12; i++) await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.getElementById("printerModal").contains(document.activeElement)), true);
  await page.keyboard.press("Escape");
  assert.equal(await page.isHidden("#printerModal"), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), "addPrinterBtn", "focus returns to the opener");
  await page.context().close();
});
