// The first State drawn after navigation, in Chromium against a running
// `vedadu-vevad-cli web`: the page is loaded once (the token hand-over), then
// reloaded RUNS times; each run is timed from the navigation's start to the
// moment the splash goes, which is when the first State has been drawn.
// Prints every run and their median in milliseconds.
//
//   node bench/first_draw.mjs URL [RUNS]
import { chromium } from "playwright-core";

const [url, runsArg] = process.argv.slice(2);
if (!url) {
  console.error("usage: node bench/first_draw.mjs URL [RUNS]");
  process.exit(2);
}
const runs = Number(runsArg || 10);
const browser = await chromium.launch({ executablePath: process.env.VV_CHROMIUM || "/usr/bin/chromium", args: ["--no-sandbox"] });
try {
  const page = await (await browser.newContext({ viewport: { width: 1000, height: 720 } })).newPage();
  await page.addInitScript(() => {
    new MutationObserver((_, observer) => {
      const splash = document.getElementById("bootSplash");
      if (splash && splash.hidden) {
        window.__firstDrawnMs = performance.now();
        observer.disconnect();
      }
    }).observe(document, { subtree: true, attributes: true, attributeFilter: ["hidden"] });
  });
  const drawn = async () => {
    await page.waitForSelector("#bootSplash", { state: "hidden", timeout: 20000 });
    return page.evaluate(() => window.__firstDrawnMs);
  };
  await page.goto(url);
  await drawn();
  const times = [];
  for (let i = 0; i < runs; i++) {
    await page.reload();
    times.push(await drawn());
  }
  const sorted = [...times].sort((a, b) => a - b);
  console.log(`runs ${times.map((t) => t.toFixed(0)).join(" ")}`);
  console.log(`median ${sorted[Math.floor((sorted.length - 1) / 2)].toFixed(0)} ms`);
} finally {
  await browser.close();
}
