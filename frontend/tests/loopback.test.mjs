// The page's secret in a real browser against the real `vedadu-vevad-cli web`:
// it stays with the page's own origin, a stale address says so, and an
// event stream that was down brings the page up to date when it returns.
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { privateHome, startProcess, unlessBuilt, until } from "./processes.mjs";
import { buildDir, launchBrowser, textTable } from "./support.mjs";

const I18N = textTable();
const cli = path.join(buildDir, "bin", "vedadu-vevad-cli");

const skip = unlessBuilt(cli);

// Another program listening on loopback: records every request it gets.
async function recordingListener() {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push({ url: req.url, headers: req.rawHeaders.join("\n") });
    res.writeHead(200, { "content-type": "text/html", "access-control-allow-origin": "*" }).end("<p>elsewhere</p>");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { url: `http://127.0.0.1:${server.address().port}`, requests, close: () => new Promise((r) => server.close(r)) };
}

describe("the page's secret in the browser", { skip }, () => {
  let home;
  let web;
  let pageURL;
  let origin;
  let secret;
  let browser;

  before(async () => {
    let env;
    ({ home, env } = privateHome("vv-loopback-"));
    web = startProcess(cli, ["web", "--listen", "127.0.0.1:0"], env);
    pageURL = await web.waitFor(/^(http:\/\/127\.0\.0\.1:\d+\/\?token=\S+)$/m);
    ({ origin } = new URL(pageURL));
    secret = new URL(pageURL).searchParams.get("token");
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    web?.kill("SIGTERM");
    if (home) fs.rmSync(home, { recursive: true, force: true });
  });

  const callAPI = (name, args) => fetch(`${origin}/api/call/${name}`, {
    method: "POST",
    headers: { authorization: "Bearer " + secret, "content-type": "application/json" },
    body: JSON.stringify(args),
  });

  async function openPrinted(context, url = pageURL) {
    const page = await context.newPage();
    await page.goto(url);
    await page.waitForSelector("#bootSplash", { state: "hidden" });
    return page;
  }

  test("the secret leaves the address bar, stays in the tab's own storage and never reaches another port", async () => {
    const other = await recordingListener();
    try {
      const context = await browser.newContext();
      const page = await openPrinted(context);
      assert.equal(page.url(), origin + "/");
      assert.equal(await page.evaluate(() => sessionStorage.getItem("vv_secret")), secret);
      assert.ok(await page.isVisible("#viewPair"), "the page works with the secret it kept");
      assert.deepEqual(await context.cookies(), []);

      // A reload keeps working; so does the printed address in a second tab.
      await page.reload();
      await page.waitForSelector("#bootSplash", { state: "hidden" });
      assert.ok(await page.isVisible("#viewPair"));
      assert.ok(await page.isHidden("#banner"));
      const second = await openPrinted(context);
      assert.ok(await second.isVisible("#viewPair"));

      // The same browser sent to another loopback port by a link; the page's
      // own script with credentials does not get there at all (its policy
      // allows its own origin only).
      const elsewhere = await context.newPage();
      await elsewhere.goto(other.url + "/followed-link");
      const refused = await page.evaluate(
        (u) => fetch(u + "/from-page", { credentials: "include", mode: "no-cors" }).then(() => false, () => true), other.url);
      assert.ok(refused, "the page's script was let through to another port");
      await until("the link's request at the other listener", () => other.requests.length >= 1, 10000);
      assert.ok(!other.requests.some((r) => r.url === "/from-page"), "the page's script reached another port");
      for (const r of other.requests) {
        assert.ok(!(r.url + r.headers).includes(secret), `the secret reached another port:\n${r.url}\n${r.headers}`);
        assert.doesNotMatch(r.headers, /^cookie$/im);
      }
      await context.close();
    } finally {
      await other.close();
    }
  });

  test("an address from an earlier start says so in the page", async () => {
    const context = await browser.newContext();
    const stale = pageURL.replace(/token=\S+$/, "token=" + "x".repeat(secret.length));
    const page = await openPrinted(context, stale);
    await page.waitForSelector("#banner:not([hidden])");
    assert.equal(await page.textContent("#bannerText"), I18N.en.stale_address);
    await context.close();
  });

  test("the page's policy runs the page's own scripts and blocks a script slipped into it", async () => {
    const policy = (await fetch(origin + "/")).headers.get("content-security-policy");
    for (const directive of ["script-src 'self' 'sha256-", "connect-src 'self'", "img-src 'self' data:", "object-src 'none'", "frame-ancestors 'none'"])
      assert.ok(policy.includes(directive), `${directive} in ${policy}`);
    const context = await browser.newContext();
    await context.addInitScript(() => {
      window.vvViolations = [];
      document.addEventListener("securitypolicyviolation", (e) => window.vvViolations.push(e.violatedDirective));
    });
    const page = await openPrinted(context);
    assert.ok(await page.isVisible("#viewPair"), "the page's inline and module scripts ran");
    assert.deepEqual(await page.evaluate(() => window.vvViolations), [], "nothing of the page's own was refused");

    // Markup that a text from outside might smuggle in: a script element
    // and an event handler attribute.
    await page.evaluate(() => {
      const script = document.createElement("script");
      script.textContent = "window.vvInjected = 'script'";
      document.body.append(script);
      const holder = document.createElement("div");
      holder.innerHTML = `<img src="data:," onload="window.vvInjected = 'handler'">`;
      document.body.append(holder);
    });
    await page.waitForFunction(() => window.vvViolations.length >= 2);
    assert.equal(await page.evaluate(() => window.vvInjected), undefined);
    assert.ok((await page.evaluate(() => window.vvViolations)).every((d) => d.startsWith("script-src")));
    await context.close();
  });

  test("an event stream that was down redraws the State that changed meanwhile", async () => {
    const context = await browser.newContext();
    // Only the reconnect may bring the new state: no periodic refresh.
    await context.addInitScript(() => {
      const setInterval = window.setInterval;
      window.setInterval = (fn, ms, ...rest) => (ms === 10000 ? 0 : setInterval(fn, ms, ...rest));
    });
    // The first stream ends at once; the second is held until the state has changed.
    let streams = 0;
    let release;
    const held = new Promise((resolve) => {
      context.route("**/api/events", (route) => {
        streams += 1;
        if (streams === 1) return route.fulfill({ status: 200, contentType: "text/event-stream", body: ": connected\n\n" });
        if (streams === 2) return resolve(() => route.continue());
        return route.continue();
      });
    }).then((r) => (release = r));
    const page = await openPrinted(context);
    assert.notEqual(await page.getAttribute("html", "data-theme"), "dark");
    await held;
    const res = await callAPI("SetTheme", ["dark"]);
    assert.equal(res.status, 200, await res.text());
    assert.notEqual(await page.getAttribute("html", "data-theme"), "dark", "nothing reached the page while its stream was down");
    release();
    await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
    await callAPI("SetTheme", ["system"]);
    await context.close();
  });
});
