/*
 * Serves the operator's page at "/" from a single string constant, with style and script inside
 * it. In the script each button is bound through action(), which runs its handler, shows the
 * outcome with say() and then calls refresh(). Handlers send their form values through call(),
 * which turns any answer that is not a success into an error carrying the server's message.
 * refresh() fetches the whole state and rebuilds the device lists and tables from it. The flag
 * "editing" is shared between the focus listeners and refresh(), and keeps a redraw from
 * overwriting the venue fields while an input has the focus.
 */
#include "sandbox/admin_page.h"

namespace vv::sandbox {
namespace {

// One self-contained page: forms that call the admin JSON endpoints and
// tables redrawn from /admin/api/state every two seconds. Everything that
// came from an agent is put into the page as text, never as markup.
constexpr const char* kPage = R"HTML(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Vedadu Vevad sandbox</title>
<style>
  body { font: 14px system-ui, sans-serif; margin: 1.5em; color: #222; background: #fafafa; }
  h1 { font-size: 1.4em; margin: 0 0 .5em; }
  h2 { font-size: 1.1em; margin: 1.2em 0 .4em; }
  section { background: #fff; border: 1px solid #ddd; border-radius: 6px; padding: .6em 1em; margin-bottom: 1em; }
  .forms { display: grid; grid-template-columns: repeat(auto-fit, minmax(320px, 1fr)); gap: 1em; }
  label { display: inline-block; margin: .2em .6em .2em 0; }
  input[type=text], input[type=number], select { padding: .2em; }
  input[type=number] { width: 6em; }
  button { padding: .25em .8em; margin: .2em .2em .2em 0; cursor: pointer; }
  table { border-collapse: collapse; width: 100%; font-size: 13px; }
  th, td { border-bottom: 1px solid #eee; padding: .25em .5em; text-align: left; vertical-align: top; }
  th { background: #f3f3f3; }
  td.body { font-family: ui-monospace, monospace; white-space: pre-wrap; word-break: break-all; max-width: 40em; }
  #code { font: bold 1.6em ui-monospace, monospace; letter-spacing: .15em; }
  #message { min-height: 1.3em; color: #555; }
  #message.error { color: #b00020; }
</style>
</head>
<body>
<h1>Vedadu Vevad sandbox · <span id="venue"></span></h1>
<div id="message"></div>

<div class="forms">
<section>
  <h2>Pairing</h2>
  <button id="new-code">Create pairing code</button> <span id="code"></span>
</section>

<section>
  <h2>Print job</h2>
  <label>Device <select class="devices" id="job-device"></select></label>
  <label>Sample <select id="job-sample"><option>receipt</option><option>kitchen</option><option>broken</option></select></label><br>
  <label>Printer <input type="text" id="job-printer" placeholder="device default"></label>
  <label>Width <select id="job-width"><option value="0">default</option><option>58</option><option>80</option></select></label>
  <button id="queue-job">Queue job</button>
</section>

<section>
  <h2>Card payment</h2>
  <label>Device <select class="devices" id="pay-device"></select></label>
  <label>Amount (minor units) <input type="number" id="pay-amount" value="2850" min="1"></label>
  <label>Currency <input type="text" id="pay-currency" value="GEL" size="4"></label><br>
  <label>Terminal id <input type="number" id="pay-terminal" value="0" min="0"></label>
  <button id="queue-pay">Queue payment</button><br>
  <label>Operation <input type="text" id="reoffer-id" placeholder="op-1" size="8"></label>
  <button id="reoffer">Offer again (new attempt)</button>
</section>

<section>
  <h2>Device settings</h2>
  <label>Device <select class="devices" id="cfg-device"></select></label>
  <label>Printer <input type="text" id="cfg-printer"></label><br>
  <label>Width <select id="cfg-width"><option>80</option><option>58</option></select></label>
  <label>Poll s <input type="number" id="cfg-poll" value="2"></label>
  <label>Heartbeat s <input type="number" id="cfg-heartbeat" value="20"></label><br>
  <label><input type="checkbox" id="cfg-printing" checked> printing</label>
  <label><input type="checkbox" id="cfg-payments"> payments</label>
  <button id="save-config">Save settings</button>
  <button id="revoke">Revoke device</button>
</section>

<section>
  <h2>Venue</h2>
  <label>Name <input type="text" id="venue-name"></label>
  <label>Logo URL <input type="text" id="venue-logo"></label>
  <button id="save-venue">Save venue</button><br>
  <label>Printer <input type="text" id="printer-system" placeholder="queue or tcp://host:9100"></label>
  <label>Purpose <select id="printer-purpose"><option>receipt</option><option>kitchen</option><option>bar</option></select></label>
  <label>Width <select id="printer-width"><option>80</option><option>58</option></select></label>
  <button id="add-printer">Add venue printer</button>
</section>

<section>
  <h2>Release (self-update)</h2>
  <label>Version <input type="text" id="rel-version" placeholder="1.2.3" size="8"></label>
  <label>Channel <input type="text" id="rel-channel" value="stable" size="7"></label><br>
  <label>File <input type="text" id="rel-file" placeholder="/path/to/release.tar.gz" size="32"></label>
  <button id="publish">Publish</button> <button id="unpublish">Withdraw</button><br>
  <label><input type="checkbox" id="rel-wrong-digest"> wrong digest</label>
  <label>Drop next downloads halfway <input type="number" id="rel-drop" value="0" min="0"></label>
  <button id="release-faults">Set release faults</button>
</section>

<section>
  <h2>Faults</h2>
  <label>Answer <select id="fault-status"><option value="429">429</option><option value="500">500</option><option value="503">503</option><option value="0">normally</option></select></label>
  <label>Delay ms <input type="number" id="fault-delay" value="0" min="0"></label>
  <label>Count <input type="number" id="fault-count" value="3" min="1"></label><br>
  <label>Path prefix <input type="text" id="fault-prefix" value="/api/"></label>
  <button id="add-fault">Inject</button> <button id="clear-faults">Clear all</button>
</section>
</div>

<section><h2>Devices</h2><table id="t-devices"></table></section>
<section><h2>Pairing codes</h2><table id="t-codes"></table></section>
<section><h2>Venue printers</h2><table id="t-printers"></table></section>
<section><h2>Published release</h2><table id="t-release"></table></section>
<section><h2>Active faults</h2><table id="t-faults"></table></section>
<section><h2>Jobs</h2><table id="t-jobs"></table></section>
<section><h2>Acknowledgements</h2><table id="t-acks"></table></section>
<section><h2>Payment operations</h2><table id="t-operations"></table></section>
<section><h2>Payment results</h2><table id="t-results"></table></section>
<section><h2>Requests (newest first)</h2><table id="t-requests"></table></section>

<script>
"use strict";
const $ = (id) => document.getElementById(id);

function say(text, isError) {
  $("message").textContent = text;
  $("message").className = isError ? "error" : "";
}

async function call(method, path, body) {
  const r = await fetch("/admin/api/" + path, {
    method, headers: { "Content-Type": "application/json" },
    body: method === "GET" ? undefined : JSON.stringify(body || {}),
  });
  const answer = await r.json().catch(() => ({}));
  if (!r.ok) throw new Error(answer.message || ("HTTP " + r.status));
  return answer;
}

function action(id, fn) {
  $(id).addEventListener("click", async () => {
    try { say(await fn() || "done", false); await refresh(); }
    catch (e) { say(e.message, true); }
  });
}

const num = (id) => Number($(id).value);
const device = (id) => Number($(id).value) || 0;

action("new-code", async () => {
  const a = await call("POST", "codes", {});
  $("code").textContent = a.code;
  return "pairing code " + a.code + " created";
});
action("queue-job", async () => {
  const a = await call("POST", "jobs", { device_id: device("job-device"), sample: $("job-sample").value,
    printer: $("job-printer").value, paper_width: num("job-width") });
  return "job #" + a.job.job.id + " queued";
});
action("queue-pay", async () => {
  const a = await call("POST", "operations", { device_id: device("pay-device"), amount_cents: num("pay-amount"),
    currency: $("pay-currency").value, venue_payment_terminal_id: num("pay-terminal") });
  return "payment " + a.operation.operation.id + " queued";
});
action("reoffer", async () => {
  const a = await call("POST", "operations/reoffer", { operation_id: $("reoffer-id").value.trim() });
  return "payment " + a.operation.operation.id + " offered again as " + a.operation.operation.attempt_id;
});
action("save-config", async () => {
  await call("POST", "config", { device_id: device("cfg-device"), printer: $("cfg-printer").value,
    paper_width: num("cfg-width"), poll_seconds: num("cfg-poll"), heartbeat_seconds: num("cfg-heartbeat"),
    printing_enabled: $("cfg-printing").checked, payments_enabled: $("cfg-payments").checked });
  return "settings saved";
});
action("revoke", async () => {
  const a = await call("POST", "revoke", { device_id: device("cfg-device") });
  return "device #" + a.device.id + " revoked";
});
action("save-venue", async () => {
  await call("POST", "venue", { name: $("venue-name").value, logo_url: $("venue-logo").value });
  return "venue saved";
});
action("add-printer", async () => {
  await call("POST", "printers", { system_name: $("printer-system").value, purpose: $("printer-purpose").value,
    paper_width: num("printer-width") });
  return "printer added";
});
action("add-fault", async () => {
  await call("POST", "faults", { status: num("fault-status"), delay_ms: num("fault-delay"),
    count: num("fault-count"), path_prefix: $("fault-prefix").value });
  return "fault injected";
});
action("publish", async () => {
  const a = await call("POST", "releases", { version: $("rel-version").value.trim(), channel: $("rel-channel").value.trim(),
    file: $("rel-file").value.trim() });
  return "release " + a.release.version + " published";
});
action("unpublish", async () => { await call("DELETE", "releases"); return "release withdrawn"; });
action("release-faults", async () => {
  await call("POST", "releases/faults", { wrong_digest: $("rel-wrong-digest").checked, drop_downloads: num("rel-drop") });
  return "release faults set";
});
action("clear-faults", async () => { await call("DELETE", "faults"); return "faults cleared"; });

// Draws rows of plain text cells; cells named in bodyCols get the monospace style.
function table(id, columns, rows, bodyCols) {
  const t = $(id);
  t.replaceChildren();
  const head = t.insertRow();
  for (const c of columns) {
    const th = document.createElement("th");
    th.textContent = c[0];
    head.appendChild(th);
  }
  for (const row of rows) {
    const tr = t.insertRow();
    for (const c of columns) {
      const td = tr.insertCell();
      const v = c[1](row);
      td.textContent = v === undefined || v === null ? "" : (typeof v === "object" ? JSON.stringify(v) : String(v));
      if (bodyCols && bodyCols.includes(c[0])) td.className = "body";
    }
  }
}

function fillDevices(devices) {
  for (const select of document.querySelectorAll("select.devices")) {
    const keep = select.value;
    select.replaceChildren(new Option("latest paired", "0"));
    for (const d of devices) select.appendChild(new Option("#" + d.id + " " + d.name + " (" + d.status + ")", d.id));
    select.value = keep || "0";
    if (select.selectedIndex < 0) select.value = "0";
  }
}

let editing = false;
document.addEventListener("focusin", (e) => { editing = e.target.tagName === "INPUT"; });
document.addEventListener("focusout", () => { editing = false; });

async function refresh() {
  let s;
  try { s = await call("GET", "state"); } catch (e) { say("sandbox unreachable: " + e.message, true); return; }
  $("venue").textContent = s.venue.name;
  if (!editing) { $("venue-name").value = s.venue.name; $("venue-logo").value = s.venue.logo_url; }
  fillDevices(s.devices);
  table("t-devices", [["id", d => d.id], ["name", d => d.name], ["status", d => d.status], ["os", d => d.os],
    ["version", d => d.version], ["token", d => d.token_hint], ["paired", d => d.paired_at],
    ["last heartbeat", d => d.last_heartbeat], ["goodbye", d => d.goodbye_at], ["printers", d => d.printers.join(", ")],
    ["settings", d => d.config]], s.devices, ["settings"]);
  table("t-codes", [["code", c => c.code], ["used", c => c.used ? "yes" : "no"], ["device", c => c.device_id || ""],
    ["created", c => c.created_at]], s.codes.slice().reverse());
  table("t-printers", [["id", p => p.id], ["name", p => p.name], ["system name", p => p.system_name],
    ["purpose", p => p.purpose], ["width", p => p.paper_width], ["auto print", p => p.auto_print]], s.printers);
  table("t-release", [["version", r => r.version], ["channel", r => r.channel], ["file", r => r.filename],
    ["size", r => r.size], ["sha256", r => r.digest], ["published", r => r.published_at],
    ["wrong digest", r => r.wrong_digest ? "yes" : "no"], ["drops left", r => r.drop_downloads],
    ["downloads", r => r.downloads]], s.release ? [s.release] : []);
  table("t-faults", [["id", f => f.id], ["prefix", f => f.path_prefix], ["status", f => f.status || "normal"],
    ["delay ms", f => f.delay_ms], ["remaining", f => f.remaining]], s.faults);
  table("t-jobs", [["id", j => j.job.id], ["device", j => j.device_id], ["type", j => j.job.type],
    ["printer", j => j.job.printer], ["width", j => j.job.paper_width], ["status", j => j.status],
    ["offers", j => j.offers], ["error", j => j.error], ["created", j => j.created_at]], s.jobs.slice().reverse());
  table("t-acks", [["job", a => a.job_id], ["device", a => a.device_id], ["status", a => a.status],
    ["error", a => a.error], ["at", a => a.at]], s.acks.slice().reverse());
  table("t-operations", [["id", o => o.operation.id], ["attempt", o => o.operation.attempt_id],
    ["device", o => o.device_id], ["amount", o => o.operation.amount_cents], ["currency", o => o.operation.currency],
    ["provider", o => o.operation.provider], ["terminal", o => o.operation.venue_payment_terminal_id || ""],
    ["status", o => o.status], ["offers", o => o.offers]], s.operations.slice().reverse());
  table("t-results", [["operation", r => r.operation_id], ["device", r => r.device_id], ["at", r => r.at],
    ["body", r => r.body]], s.payment_results.slice().reverse(), ["body"]);
  table("t-requests", [["ms", r => r.at_ms], ["method", r => r.method], ["path", r => r.path],
    ["status", r => r.status], ["body", r => r.body]], s.requests.slice(-100).reverse(), ["body"]);
}

refresh();
setInterval(refresh, 2000);
</script>
</body>
</html>
)HTML";

}  // namespace

// The page relies on the shape of the answer from /admin/api/state. The script calls slice, join
// or a loop on devices, codes, printers, faults, jobs, acks, operations, payment_results and
// requests, so these must be present as arrays, and each device needs its own printers array. A
// missing one throws inside refresh() and leaves the tables after it undrawn. Only "release" may
// be null, which gives an empty table. Element ids tie markup and script together in the same way,
// so a renamed id or JSON key has to change on both sides.
void RegisterAdminPage(httplib::Server& srv) {
  // The handler captures nothing and reads only a constant, so it needs neither the store nor a
  // lock, even when several requests run at once. All live data comes from the script's own calls.
  // Those use paths without a host, so they go back to the origin that served the page. Some
  // values are limited in the browser: with 250 logged requests, slice(-100).reverse() shows the
  // 250th first and the 151st last. A device choice of "latest paired" is sent as device_id 0.
  srv.Get("/", [](const httplib::Request&, httplib::Response& res) {
    // Keeps the browser from reusing a stored copy. After the sandbox is rebuilt, a reload then
    // gets the script that belongs to the new endpoints, where an older script could send keys or
    // read fields that have changed.
    res.set_header("Cache-Control", "no-store");
    // The text is passed as a C string, so it ends at the first zero byte and the page must not
    // contain one. The charset matters because the heading holds a character outside ASCII. The
    // literal needs its HTML delimiter: the script contains a closing parenthesis followed by a
    // quote, for example in the device option's text, and that would end a raw string without a
    // delimiter.
    res.set_content(kPage, "text/html; charset=utf-8");
  });
}

}  // namespace vv::sandbox
