// Every view in light and dark and in the three languages, saved as PNG
// under the build folder, with a check that no text leaves its box.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { before, test } from "node:test";
import { buildDir, openPage, pushState, settled, usePreviewSite } from "./support.mjs";
import { VIEWS } from "./views.mjs";

const outDir = path.join(buildDir, "frontend-test", "screenshots");
const site = usePreviewSite();

before(() => {
  fs.rmSync(outDir, { recursive: true, force: true });
  fs.mkdirSync(outDir, { recursive: true });
});


// Elements whose content is wider than their box, or that stick out of the
// card, dialog or sidebar around them, or a page wider than the window.
function overflowing() {
  const bad = [];
  const name = (el) => el.id || (el.dataset && el.dataset.t) || el.className || el.tagName;
  if (document.documentElement.scrollWidth > window.innerWidth) bad.push("page wider than the window");
  for (const el of document.querySelectorAll("body *")) {
    if (el.closest("[hidden]") || el.closest("#toastRoot") || el.offsetParent === null) continue;
    const style = getComputedStyle(el);
    if (style.display === "inline" || el.tagName === "OPTION" || el.tagName === "SELECT") continue;
    if (el.scrollWidth > el.clientWidth + 1 && style.overflowX !== "auto" && style.overflowX !== "scroll") bad.push(name(el) + " is wider than its box");
    const box = el.parentElement && el.parentElement.closest(".card, .item-card, .dialog, .sidebar, .update-panel");
    if (!box) continue;
    const r = el.getBoundingClientRect();
    const b = box.getBoundingClientRect();
    if (r.width && (r.right > b.right + 1 || r.left < b.left - 1)) bad.push(name(el) + " sticks out of " + name(box));
  }
  return [...new Set(bad)];
}

// Every view at the usual size; the tabs also at the window's minimum size
// and at a wide one.
const TABS = ["pairing", "home", "homeSetup", "homeOffline", "printers", "terminalSetup", "terminalList", "settings", "about"];
const SIZES = [
  { suffix: "", width: 1000, height: 720, views: Object.keys(VIEWS) },
  { suffix: "-880x600", width: 880, height: 600, views: TABS },
  { suffix: "-1280x800", width: 1280, height: 800, views: TABS },
];

for (const lang of ["ru", "en", "ka"]) {
  test(`screenshots in ${lang}: every view fits in light and dark`, async () => {
    const problems = [];
    for (const theme of ["light", "dark"]) {
      for (const size of SIZES) for (const view of size.views) {
        const reach = VIEWS[view];
        const page = await openPage(site.browser, site.server.url + "?preview=1", { colorScheme: theme, width: size.width, height: size.height });
        await page.evaluate(async ([l, t]) => {
          await window.vvBridge.call("App.SetLanguage", l);
          await window.vvBridge.call("App.SetTheme", t);
        }, [lang, theme]);
        await pushState(page, {});
        await reach(page);
        await settled(page);
        await page.screenshot({ path: path.join(outDir, `${view}-${lang}-${theme}${size.suffix}.png`), fullPage: true });
        for (const p of await page.evaluate(overflowing)) problems.push(`${view} ${theme}${size.suffix}: ${p}`);
        await page.context().close();
      }
    }
    assert.deepEqual(problems, []);
  });
}
