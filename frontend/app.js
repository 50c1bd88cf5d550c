// The agent's window: draws the application service's State and calls its
// commands through the bridge object that the shell's runtime.js installs.
// Plain ES2020 module; the same file runs in the desktop web view and in
// ordinary browsers, so nothing newer than Chromium 102 is used.

// Build settings of the service; the State's "server" normally wins.
const PRODUCTION_ORIGIN = "https://api.orvena.example";
const SUPPORT_EMAIL = "support@orvena.example";
// The name under which the shells register the application service.
const SERVICE_NAME = "App";

const HOME_JOBS_LIMIT = 10;
const REFRESH_MS = 10000;
const TABS = ["home", "printers", "terminal", "settings", "about"];
const LANGS = ["ru", "en", "ka"];
const LOCALES = { ru: "ru-RU", en: "en-US", ka: "ka-GE" };
const DEFAULT_CLI_ARGS = "/operation=1 /amount={amount_cents}";
const FALLBACK_PROVIDERS = [
  { id: "file_exchange", name_ru: "Файловый обмен", name_en: "File exchange", name_ka: "ფაილური გაცვლა", hint_ru: "Папка In/Out (Arcus2 и аналоги)", needs: "file" },
  { id: "cli", name_ru: "Консоль / CLI", name_en: "CLI utility", name_ka: "CLI", hint_ru: "pinpad.exe с суммой", needs: "cli" },
  { id: "lan_ecr", name_ru: "LAN / USB ECR", name_en: "LAN / USB ECR", name_ka: "LAN / USB ECR", hint_ru: "TCP/COM к аппарату", needs: "lan", default_port: 10009 },
];

let lang = "en";
let state = null;
let busy = false;
// The server refused the page's secret: the address is from an earlier start.
let staleAddress = false;
let currentTab = "home";
let confirmAction = null;

// Home tab.
let jobLog = [];
let venueLogoAppliedURL = "";
let venueLogoInFlight = "";
// Printers tab.
let printerExpandedId = 0;
let editingPrinterId = 0;
// Terminal tab.
let payProviders = FALLBACK_PROVIDERS;
let selectedPayProvider = "";
let payEditing = false;
let editingTerminalId = 0;
let payAdding = false;
let payExpandedKey = "";

const $ = (id) => document.getElementById(id);

// ---------------------------------------------------------------- bridge

function bridge() {
  return window.vvBridge;
}

function call(method, ...args) {
  return bridge().call(SERVICE_NAME + "." + method, ...args);
}

// ---------------------------------------------------------------- texts

function t(key, values) {
  const table = I18N[lang] || {};
  const text = table[key] || I18N.en[key] || key;
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (_, name) =>
    values && values[name] !== undefined && values[name] !== null ? String(values[name]) : "");
}

function hasText(key) {
  return Boolean((I18N[lang] || {})[key] || I18N.en[key]);
}

function applyTexts() {
  document.documentElement.lang = lang;
  for (const el of document.querySelectorAll("[data-t]")) el.textContent = t(el.dataset.t);
  for (const el of document.querySelectorAll("[data-aria]")) el.setAttribute("aria-label", t(el.dataset.aria));
  $("payName").placeholder = t("pay_name_prefix") + " 1";
}

function locale() {
  return LOCALES[lang] || "en-US";
}

// Some browsers ship without Georgian date data; these keep the Georgian
// conventions (day, short month with a dot, year; 24-hour clock) there.
const KA_MONTHS = ["იან", "თებ", "მარ", "აპრ", "მაი", "ივნ", "ივლ", "აგვ", "სექ", "ოქტ", "ნოე", "დეკ"];

function localeSupported() {
  return Intl.DateTimeFormat.supportedLocalesOf([locale()]).length > 0;
}

// ---------------------------------------------------------------- small DOM helpers

function setIcon(el, name) {
  el.dataset.icon = name;
  el.style.setProperty("--icon", "url(icons/" + name + ".svg)");
}

function icon(name, cls) {
  const el = document.createElement("span");
  el.className = "ico" + (cls ? " " + cls : "");
  el.setAttribute("aria-hidden", "true");
  setIcon(el, name);
  return el;
}

function el(tag, cls, text) {
  const node = document.createElement(tag);
  if (cls) node.className = cls;
  if (text !== undefined && text !== null) node.textContent = String(text);
  return node;
}

function button(cls, text, iconName) {
  const b = el("button", "btn" + (cls ? " " + cls : ""));
  b.type = "button";
  if (iconName) b.append(icon(iconName));
  b.append(el("span", "", text));
  return b;
}

function dot(kind) {
  return el("span", "dot dot-" + kind);
}

function stripTcp(name) {
  return String(name || "").replace(/^tcp:\/\//i, "");
}

function displayName(name) {
  return stripTcp(name);
}

function printerNames(s) {
  const names = Array.isArray(s && s.printers) ? s.printers.slice() : [];
  if (s && s.printer && !names.includes(s.printer)) names.unshift(s.printer);
  return names;
}

function isVirtual(s, name) {
  return Boolean(name) && Array.isArray(s && s.virtual_printers) && s.virtual_printers.includes(name);
}

function isNetwork(name) {
  return /^tcp:\/\//i.test(String(name || ""));
}

// What a network printer said about itself on its last print. Only the
// conditions a cashier has to act on are shown; "ok" and "unknown" are not.
const HEALTH_ISSUES = {
  "paper-end": { label: "health_paper_end", problem: "attention_paper_end", blocking: true },
  "cover-open": { label: "health_cover_open", problem: "attention_cover_open", blocking: true },
  error: { label: "health_error", problem: "attention_error", blocking: true },
  "near-end": { label: "health_near_end", problem: "attention_near_end", blocking: false },
};

function healthIssue(s, name) {
  const all = s && s.printer_health && typeof s.printer_health === "object" ? s.printer_health : {};
  const health = name && Object.prototype.hasOwnProperty.call(all, name) ? all[name] : null;
  const issue = health && Object.prototype.hasOwnProperty.call(HEALTH_ISSUES, health.state) ? HEALTH_ISSUES[health.state] : null;
  return issue ? Object.assign({ tone: issue.blocking ? "danger" : "warning", seen: health.seen }, issue) : null;
}

// "Kitchen: out of paper" for every printer with an issue, the ones that
// stop printing first; the venue's name for a printer where it has one. A
// printer no longer listed or used by the venue (removed, replaced) is not
// mentioned, whatever it said last.
function attentionLines(s) {
  const venuePrinters = Array.isArray(s.venue_printers) ? s.venue_printers : [];
  const inUse = new Set(printerNames(s).concat(venuePrinters.map((p) => p.system_name)));
  const lines = [];
  for (const name of Object.keys(s.printer_health || {})) {
    const issue = inUse.has(name) ? healthIssue(s, name) : null;
    if (!issue) continue;
    const vp = venuePrinters.find((p) => p.system_name === name && String(p.name || "").trim());
    const text = t("attention_line", { name: vp ? vp.name.trim() : stripTcp(name), problem: t(issue.problem) });
    lines.push({ text, blocking: issue.blocking });
  }
  return lines.sort((a, b) => Number(b.blocking) - Number(a.blocking));
}

// ---------------------------------------------------------------- toasts

const TOAST_ICONS = { success: "circle-check", error: "circle-exclamation", warning: "triangle-exclamation", info: "circle-info" };
const TOAST_MS = { success: 4000, error: 5000, warning: 4500, info: 4000 };

function toastType(kind) {
  if (kind === true) return "error";
  if (kind === false || kind === undefined || kind === null) return "success";
  return TOAST_ICONS[kind] ? kind : "info";
}

function toast(text, kind, options = {}) {
  const message = String(text === undefined || text === null ? "" : text).trim();
  if (!message) return;
  const type = toastType(kind);
  const root = $("toastRoot");
  while (root.children.length >= 3) root.firstElementChild.remove();

  const box = el("div", "toast toast-" + type);
  box.setAttribute("role", type === "error" ? "alert" : "status");
  const body = el("div", "toast-body");
  body.append(el("div", "toast-title", options.title || t("toast_title_" + type)), el("div", "toast-text", message));
  const close = el("button", "icon-btn toast-close");
  close.type = "button";
  close.setAttribute("aria-label", t("toast_close"));
  close.append(icon("xmark"));
  box.append(icon(TOAST_ICONS[type], "toast-icon"), body, close);
  root.append(box);

  let closed = false;
  const dismiss = () => {
    if (closed) return;
    closed = true;
    box.classList.add("leaving");
    setTimeout(() => box.remove(), 300);
  };
  close.addEventListener("click", dismiss);
  const duration = options.duration !== undefined ? options.duration : TOAST_MS[type];
  if (duration > 0) setTimeout(dismiss, duration);
}

// ---------------------------------------------------------------- actions

function setButtonBusy(btn, on) {
  if (!btn) return;
  btn.disabled = on;
  btn.classList.toggle("loading", on);
  if (on) btn.setAttribute("aria-busy", "true");
  else btn.removeAttribute("aria-busy");
}

async function run(method, args = [], options = {}) {
  if (busy) return undefined;
  busy = true;
  setButtonBusy(options.button, true);
  try {
    const result = await call(method, ...args);
    if (result && result.state) {
      if (options.skipRender) state = Object.assign({}, state, result.state);
      else render(result.state);
    }
    if (result && result.ok === false) toast(errorText(result), "error");
    else if (options.okText) toast(options.okText, "success");
    return result;
  } catch (e) {
    toast(t(staleAddress ? "stale_address" : "err_unknown"), "error");
    return undefined;
  } finally {
    busy = false;
    setButtonBusy(options.button, false);
  }
}

function errorText(result) {
  const code = result && result.error ? String(result.error) : "";
  let text = code && hasText("err_" + code) ? t("err_" + code) : t("err_unknown");
  if (code === "print_failed" && result.detail) text += ": " + result.detail;
  return text;
}

async function refresh() {
  if (busy || document.visibilityState === "hidden") return;
  try {
    const s = await call("State");
    if (!busy && s) render(s);
  } catch (e) {
    // The periodic refresh stays quiet; the next one tries again.
  }
}

async function loadProviders(asked) {
  try {
    const list = await (asked || call("PaymentProviders"));
    if (Array.isArray(list) && list.length) payProviders = list;
  } catch (e) {
    // Keep the built-in provider list.
  }
}

// ---------------------------------------------------------------- events

function eventData(ev) {
  return ev && typeof ev === "object" && "data" in ev ? ev.data : ev;
}

function onStateEvent(ev) {
  const s = eventData(ev);
  if (!s || typeof s !== "object") return;
  if (!busy) {
    render(s);
    return;
  }
  state = s;
  if (s.update_busy || s.update_ready) renderUpdateBanner();
  renderAbout();
}

function onStaleAddress() {
  staleAddress = true;
  renderBanner(state || {});
}

function onNavigateEvent(ev) {
  const data = eventData(ev);
  const tab = data && typeof data === "object" ? data.tab : data;
  if (typeof tab === "string") showTab(tab);
}

// ---------------------------------------------------------------- render

function renderBanner(s) {
  const bannerText = staleAddress ? t("stale_address")
    : s.error === "another_copy" ? t("another_copy") : s.needs_move ? t("needs_move") : "";
  $("bannerText").textContent = bannerText;
  $("banner").hidden = !bannerText;
}

function applyTheme(theme) {
  document.documentElement.dataset.theme = ["light", "dark", "system"].includes(theme) ? theme : "system";
}

function render(s) {
  if (!s || typeof s !== "object") return;
  state = s;
  if (LANGS.includes(s.lang) && s.lang !== lang) {
    lang = s.lang;
    applyTexts();
  }
  applyTheme(s.theme);
  $("version").textContent = s.version || "";
  renderSettings();
  renderAbout();
  renderUpdateBanner();

  renderBanner(s);

  const paired = Boolean(s.paired);
  $("sidebar").hidden = !paired;
  $("viewPair").hidden = paired;
  $("viewReady").hidden = !paired;
  if (!paired) {
    if (currentTab !== "home" || $("tabHome").hidden) showTab("home");
    if (!$("name").value) $("name").value = s.hostname || "";
    return;
  }
  renderDashboard();
  renderPrinters();
  renderTerminal();
}

function showTab(name) {
  if (name === "jobs") name = "home";
  if (!TABS.includes(name)) return;
  currentTab = name;
  for (const b of document.querySelectorAll(".tab-btn")) {
    const active = b.dataset.tab === name;
    b.classList.toggle("active", active);
    b.setAttribute("aria-selected", String(active));
    b.tabIndex = 0;
  }
  for (const tab of TABS) $(sectionId(tab)).hidden = tab !== name;
  window.scrollTo(0, 0);
}

// Up and down arrows move between the sidebar's tabs, as in any tab list.
function onTabKey(ev) {
  if (ev.key !== "ArrowDown" && ev.key !== "ArrowUp") return;
  const buttons = [...document.querySelectorAll(".tab-btn")];
  const at = buttons.indexOf(document.activeElement);
  if (at < 0) return;
  ev.preventDefault();
  const next = buttons[(at + (ev.key === "ArrowDown" ? 1 : buttons.length - 1)) % buttons.length];
  next.focus();
  showTab(next.dataset.tab);
}

function sectionId(tab) {
  return "tab" + tab.charAt(0).toUpperCase() + tab.slice(1);
}

// ---------------------------------------------------------------- dialogs

let focusBeforeModal = null;

function openModals() {
  return document.querySelectorAll(".modal:not([hidden])");
}

function openModal(id) {
  if (!openModals().length) {
    focusBeforeModal = document.activeElement;
    const gap = window.innerWidth - document.documentElement.clientWidth;
    document.body.style.paddingRight = gap > 0 ? gap + "px" : "";
    document.body.classList.add("scroll-locked");
  }
  $(id).hidden = false;
}

function closeModal(id) {
  const modal = $(id);
  if (!modal || modal.hidden) return;
  modal.hidden = true;
  if (!openModals().length) {
    document.body.classList.remove("scroll-locked");
    document.body.style.paddingRight = "";
    if (focusBeforeModal && document.contains(focusBeforeModal)) focusBeforeModal.focus();
    focusBeforeModal = null;
  }
}

function openConfirm({ title, text, okLabel, danger, onConfirm }) {
  $("confirmTitle").textContent = title || t("confirm_title");
  $("confirmText").textContent = text || "";
  $("confirmOkLabel").textContent = okLabel || t("disconnect_short");
  $("confirmOk").className = "btn " + (danger ? "btn-danger" : "btn-primary");
  confirmAction = onConfirm || null;
  openModal("confirm");
  $("confirmCancel").focus();
}

function closeConfirm() {
  confirmAction = null;
  closeModal("confirm");
}

async function confirmClicked() {
  const action = confirmAction;
  if (action) await action($("confirmOk"));
  closeConfirm();
}

function closeDialog(id) {
  if (id === "confirm") closeConfirm();
  else if (id === "printerModal") closePrinterForm();
  else closeModal(id);
}

// Keeps Tab inside the open dialog.
function trapFocus(ev) {
  const modals = openModals();
  if (ev.key !== "Tab" || !modals.length) return;
  const dialog = modals[modals.length - 1].querySelector(".dialog");
  const items = [...dialog.querySelectorAll("button, input, select, textarea")].filter((x) => !x.disabled && x.offsetParent !== null);
  if (!items.length) return;
  const first = items[0];
  const last = items[items.length - 1];
  if (!dialog.contains(document.activeElement)) {
    ev.preventDefault();
    first.focus();
  } else if (ev.shiftKey && document.activeElement === first) {
    ev.preventDefault();
    last.focus();
  } else if (!ev.shiftKey && document.activeElement === last) {
    ev.preventDefault();
    first.focus();
  }
}

// ---------------------------------------------------------------- home: pairing

function formatCode(value) {
  const plain = String(value).toUpperCase().replace(/[^A-Z0-9]/g, "").slice(0, 8);
  return plain.length > 4 ? plain.slice(0, 4) + "-" + plain.slice(4) : plain;
}

function onCodeInput() {
  const input = $("code");
  input.value = formatCode(input.value);
  $("pairError").hidden = true;
}

async function onPairSubmit(ev) {
  ev.preventDefault();
  const code = formatCode($("code").value);
  const result = await run("Pair", [code, $("name").value.trim()], { button: $("pairBtn") });
  if (!result) return;
  if (result.ok === false) {
    $("pairError").textContent = errorText(result);
    $("pairError").hidden = false;
    return;
  }
  $("code").value = "";
  showTab("home");
}

// ---------------------------------------------------------------- home: dashboard

function currentPrinterVirtual(s) {
  return Boolean(s.printer) && isVirtual(s, s.printer);
}

// Icon, tone, title key and the line's text.
function statusBlock(s) {
  const attention = s.online ? attentionLines(s) : [];
  const lines = attention.map((a) => a.text).join("; ");
  if (attention.length && attention[0].blocking) return ["circle-exclamation", "danger", "agent_warn", lines];
  if (s.online && currentPrinterVirtual(s)) return ["triangle-exclamation", "warning", "agent_warn", t("virtual_status")];
  if (attention.length) return ["triangle-exclamation", "warning", "agent_warn", lines];
  const printers = Array.isArray(s.printers) && s.printers.length > 0;
  if (s.online) return ["circle-check", "success", "agent_ok", t(printers ? "status_ok" : "choose_printer")];
  if (s.running && !s.error) return ["circle-exclamation", "warning", "starting", t("starting")];
  return ["circle-exclamation", "warning", "agent_off", t("status_offline")];
}

function setMetric(id, text, tone, sub) {
  const value = $(id);
  value.textContent = text;
  value.className = "metric-value tone-" + tone;
  if (sub !== undefined) $(id + "Sub").textContent = sub;
}

function renderDashboard() {
  const s = state;
  const [iconName, tone, title, line] = statusBlock(s);
  const statusIcon = $("statusIcon");
  setIcon(statusIcon, iconName);
  statusIcon.className = "ico status-icon tone-" + tone;
  $("statusTitle").textContent = t(title);
  $("statusLine").textContent = line;

  const venue = String(s.venue || "").trim();
  setMetric("metricVenue", venue || t("metric_venue_none"), venue ? "plain" : "muted");
  $("metricVenue").classList.add("two-lines");
  $("metricVenue").title = venue;

  const rtt = s.online ? (s.rtt_ms > 0 ? t("metric_rtt", { ms: s.rtt_ms }) : t("metric_rtt_na")) : "—";
  setMetric("metricServer", t(s.online ? "server_on" : "server_off"), s.online ? "success" : "warning", rtt);

  const venuePrinters = Array.isArray(s.venue_printers) ? s.venue_printers : [];
  const active = venuePrinters.filter((p) => p.auto_print !== false).length;
  const stopped = venuePrinters.some((p) => (healthIssue(s, p.system_name) || {}).blocking);
  if (!venuePrinters.length) setMetric("metricPrinters", t("printers_none"), "muted", "0/0");
  else if (stopped) setMetric("metricPrinters", t("agent_warn"), "danger", active + "/" + venuePrinters.length);
  else setMetric("metricPrinters", t(active ? "metric_ready" : "metric_not_ready"), active ? "success" : "warning", active + "/" + venuePrinters.length);

  const terminals = payTerminalList(s);
  const enabled = terminals.filter((x) => x.enabled !== false).length;
  setMetric("metricPayments", t(s.payments_enabled ? "pay_active" : "pay_inactive"), s.payments_enabled ? "success" : "muted", enabled + "/" + terminals.length);

  applyVenueLogo(String(s.venue_logo || "").trim());
  renderJobs();
  $("supportEmail").textContent = SUPPORT_EMAIL;
}

function showStoreIcon() {
  $("venueImg").hidden = true;
  $("venueIcon").hidden = false;
}

async function applyVenueLogo(url) {
  const img = $("venueImg");
  if (!url) {
    showStoreIcon();
    venueLogoAppliedURL = "";
    venueLogoInFlight = "";
    return;
  }
  if ((url === venueLogoAppliedURL && !img.hidden) || url === venueLogoInFlight) return;
  venueLogoInFlight = url;
  try {
    const answer = await call("FetchVenueLogo", url);
    if (venueLogoInFlight !== url) return;
    if (!answer || !answer.ok || !answer.data_url) {
      showStoreIcon();
    } else {
      img.onerror = () => {
        venueLogoAppliedURL = "";
        showStoreIcon();
      };
      img.src = answer.data_url;
      img.hidden = false;
      $("venueIcon").hidden = true;
      venueLogoAppliedURL = url;
    }
  } catch (e) {
    if (venueLogoInFlight === url) showStoreIcon();
  } finally {
    if (venueLogoInFlight === url) venueLogoInFlight = "";
  }
}

// ---------------------------------------------------------------- home: jobs

function jobRow(job, s) {
  const type = job.type === "kitchen" || job.type === "bar" || job.type === "test" ? job.type : "receipt";
  let label = "job_receipt";
  let iconName = "receipt";
  if (type === "kitchen") [label, iconName] = ["job_kitchen", "utensils"];
  if (type === "bar") [label, iconName] = ["purpose_bar", "utensils"];
  if (type === "test") {
    const byPurpose = { kitchen: "job_test_kitchen", bar: "job_test_bar", receipt: "job_test_receipt" };
    label = byPurpose[job.purpose] || "job_test";
    iconName = job.purpose === "kitchen" || job.purpose === "bar" ? "utensils" : "receipt";
  }
  return {
    id: job.id ? String(job.id) : "—",
    type,
    label,
    icon: iconName,
    device: stripTcp(s.printer) || s.device || "—",
    ok: job.ok === true,
    fail: job.ok !== true,
    at: job.at || "",
  };
}

function payRow(pay, s) {
  return {
    id: pay.operation_id ? String(pay.operation_id).slice(0, 8) : "—",
    type: "pay",
    label: "job_pay",
    icon: "credit-card",
    device: s.device || s.hostname || "—",
    ok: pay.status === "approved",
    fail: pay.status === "declined",
    at: pay.at || "",
  };
}

function rowKey(row) {
  return [row.type, row.label, row.id, row.at].join(":");
}

function timeOf(row) {
  const ms = Date.parse(row.at);
  return Number.isNaN(ms) ? -Infinity : ms;
}

function jobRows(s) {
  if (Array.isArray(s.jobs) && s.jobs.length) {
    jobLog = s.jobs.slice(0, HOME_JOBS_LIMIT).map((j) => (j.type === "pay" || j.operation_id ? payRow(j, s) : jobRow(j, s)));
    return jobLog;
  }
  const fresh = [];
  if (s.last_job) fresh.push(jobRow(s.last_job, s));
  if (s.last_payment) fresh.push(payRow(s.last_payment, s));
  for (const row of fresh) {
    const key = rowKey(row);
    jobLog = jobLog.filter((r) => rowKey(r) !== key);
    jobLog.push(row);
  }
  jobLog.sort((a, b) => timeOf(b) - timeOf(a));
  jobLog = jobLog.slice(0, HOME_JOBS_LIMIT);
  return jobLog;
}

function formatTime(at) {
  const ms = Date.parse(at);
  if (!at || Number.isNaN(ms)) return "—";
  const date = new Date(ms);
  if (!localeSupported()) return String(date.getHours()).padStart(2, "0") + ":" + String(date.getMinutes()).padStart(2, "0");
  return date.toLocaleTimeString(locale(), { hour: "2-digit", minute: "2-digit" });
}

function renderJobs() {
  const rows = jobRows(state);
  const body = $("jobsBody");
  body.replaceChildren();
  for (const row of rows) {
    const tr = el("tr");
    const typeCell = el("td");
    const type = el("span", "job-type");
    type.append(icon(row.icon), el("span", "", t(row.label)));
    typeCell.append(type);
    const badge = row.ok ? ["job_ok", "success"] : row.fail ? ["job_fail", "danger"] : ["pay_unknown", "warning"];
    const statusCell = el("td");
    statusCell.append(el("span", "badge badge-" + badge[1], t(badge[0])));
    tr.append(el("td", "job-id", row.id), typeCell, el("td", "job-device", row.device), statusCell, el("td", "job-time", formatTime(row.at)));
    body.append(tr);
  }
  $("jobsTable").hidden = rows.length === 0;
  $("noJobs").hidden = rows.length > 0;
}

async function onQuickTest() {
  const result = await run("TestPrint", [], { okText: t("test_sent"), button: $("quickTest") });
  if (result && result.ok && state && currentPrinterVirtual(state)) {
    toast(t("virtual_test", { name: stripTcp(state.printer) }), "warning");
  }
}

// ---------------------------------------------------------------- printers tab

function printerStatus(s, p) {
  const issue = healthIssue(s, p.system_name);
  if (issue) return { key: "health", text: issue.label, dot: issue.tone };
  if (!s.online) return { key: "offline", text: "printer_offline", dot: "grey" };
  if (!printerNames(s).includes(p.system_name)) return { key: "missing", text: "printer_missing", dot: "warning" };
  if (isVirtual(s, p.system_name)) return { key: "warn", text: "printer_virtual_err", dot: "warning" };
  if (p.auto_print === false) return { key: "off", text: "printer_ready", dot: "grey" };
  return { key: "ready", text: "printer_ready", dot: "success" };
}

function printerHardwareOk(s, p) {
  return Boolean(s.online) && printerNames(s).includes(p.system_name) && !isVirtual(s, p.system_name);
}

function purposeLabel(purpose) {
  return t(purpose === "kitchen" ? "purpose_kitchen" : purpose === "bar" ? "purpose_bar" : "purpose_receipt");
}

function venuePrinterTitle(p) {
  return stripTcp(p.name || p.system_name || "—");
}

function renderPrinters() {
  const s = state;
  $("swPrinting").checked = Boolean(s.printing_enabled);
  renderVenuePrinters(s);
  renderPrinterRows(s);
}

function renderVenuePrinters(s) {
  const list = $("venuePrinterList");
  const venuePrinters = Array.isArray(s.venue_printers) ? s.venue_printers : [];
  if (!venuePrinters.some((p) => p.id === printerExpandedId)) printerExpandedId = 0;
  list.replaceChildren(...venuePrinters.map((p) => venuePrinterCard(s, p)));
  $("noAssigned").hidden = venuePrinters.length > 0;
}

function venuePrinterCard(s, p) {
  const status = printerStatus(s, p);
  const title = venuePrinterTitle(p);
  const open = p.id > 0 && p.id === printerExpandedId;
  const card = el("div", "item-card" + (open ? " open" : ""));

  const head = el("button", "item-head");
  head.type = "button";
  head.title = p.system_name || "";
  head.setAttribute("aria-expanded", String(open));
  const sub = [purposeLabel(p.purpose)];
  if (p.system_name && p.system_name !== title && p.system_name !== p.name) sub.push(p.system_name);
  sub.push((p.paper_width || 80) + " мм");
  const text = el("span", "item-text");
  text.append(el("span", "item-title", title), el("span", "item-sub", sub.join(" · ")));
  const statusText = el("span", "item-status", t(status.text));
  head.append(dot(status.dot), text, statusText, icon("chevron-right", "chevron"));
  head.addEventListener("click", () => {
    if (!(p.id > 0)) return;
    printerExpandedId = printerExpandedId === p.id ? 0 : p.id;
    renderVenuePrinters(state);
  });
  card.append(head);
  if (open) card.append(venuePrinterBody(s, p, title));
  return card;
}

function venuePrinterBody(s, p, title) {
  const body = el("div", "item-body");
  const autoKey = p.purpose === "kitchen" ? "kitchen_auto" : p.purpose === "bar" ? "bar_auto" : "auto_print";
  const sw = switchRow(t(autoKey), "", p.auto_print !== false, async (input) => {
    const result = await run("UpdateVenuePrinter", [p.id, p.purpose || "receipt", p.paper_width || 80, input.checked]);
    if (!result || result.ok === false) input.checked = p.auto_print !== false;
  });
  const actions = el("div", "actions");
  const test = button("", t("test_short"), "print");
  test.disabled = !printerHardwareOk(s, p);
  test.addEventListener("click", () => testPrinter(p.system_name, test, p.purpose));
  const edit = button("", t("edit"));
  edit.addEventListener("click", () => openPrinterForm(p));
  const remove = button("btn-danger-outline", t("pay_clear"));
  remove.addEventListener("click", () =>
    openConfirm({
      title: t("delete_printer_title"),
      text: t("delete_printer_confirm", { name: title }),
      okLabel: t("pay_clear"),
      danger: true,
      onConfirm: (btn) => run("RemoveVenuePrinter", [p.id], { okText: t("saved"), button: btn }),
    }));
  actions.append(test, edit, remove);
  body.append(sw, actions);
  return body;
}

let switchSeq = 0;

// A labelled switch row; onChange gets the input.
function switchRow(title, hint, checked, onChange) {
  const row = el("div", "setting-row");
  const id = "sw" + ++switchSeq;
  const text = el("div", "row-text");
  const label = el("div", "row-title", title);
  label.id = id + "Title";
  text.append(label);
  if (hint) text.append(el("div", "muted", hint));
  const wrap = el("label", "switch");
  const input = el("input");
  input.type = "checkbox";
  input.setAttribute("role", "switch");
  input.setAttribute("aria-labelledby", label.id);
  input.checked = checked;
  input.addEventListener("change", () => onChange(input));
  wrap.append(input, el("span", "slider"));
  row.append(text, wrap);
  return row;
}

function renderPrinterRows(s) {
  const names = printerNames(s);
  const venuePrinters = Array.isArray(s.venue_printers) ? s.venue_printers : [];
  $("printerCount").textContent = String(names.length);
  $("printerRows").replaceChildren(...names.map((name) => printerRow(s, name, venuePrinters)));
  $("noPrinters").hidden = names.length > 0;

  const virtualUsed = venuePrinters.find((p) => isVirtual(s, p.system_name));
  $("virtualWarn").hidden = !virtualUsed;
  $("virtualWarnText").textContent = virtualUsed ? t("virtual_warn", { name: stripTcp(virtualUsed.system_name) }) : "";
}

function printerRow(s, name, venuePrinters) {
  const virtual = isVirtual(s, name);
  const network = isNetwork(name);
  const row = el("li", "printer-row");
  const issue = healthIssue(s, name);
  const tone = issue ? issue.tone : !virtual && (network || s.online) ? "success" : virtual ? "warning" : "grey";
  const main = el("div", "printer-main");
  const line = el("div", "printer-line");
  const label = el("span", "printer-name", stripTcp(name));
  label.title = name;
  line.append(label);
  if (venuePrinters.some((p) => p.system_name === name)) line.append(el("span", "tag tag-success", t("printer_assigned")));
  if (virtual) line.append(el("span", "tag tag-warning", t("virtual_tag")));
  else if (network) line.append(el("span", "tag", t("network")));
  const sub = virtual ? t("printer_virtual_err") : network ? stripTcp(name) + " • " + t("network") : "local • " + t("conn_local_short");
  main.append(line, el("div", "muted small", sub));
  if (issue) {
    const reason = el("div", "small printer-health tone-" + issue.tone, t(issue.label));
    if (issue.seen) reason.title = formatTime(issue.seen);
    main.append(reason);
  }
  row.append(dot(tone), main);
  if (network) {
    const remove = button("btn-small btn-danger-outline", t("remove_printer"));
    remove.addEventListener("click", () => run("RemoveNetworkPrinter", [stripTcp(name)], { button: remove }));
    row.append(remove);
  }
  return row;
}

async function testPrinter(name, btn, purpose) {
  let use = purpose;
  if (!use) {
    const vp = (state.venue_printers || []).find((p) => p.system_name === name);
    use = (vp && vp.purpose) || "";
  }
  const virtual = isVirtual(state, name);
  const result = await run("TestPrinter", [name, use], { button: btn, okText: virtual ? undefined : t("test_sent") });
  if (result && result.ok && virtual) toast(t("virtual_test", { name: stripTcp(name) }), "warning");
}

function openPrinterForm(p) {
  editingPrinterId = p ? p.id : 0;
  const select = $("printerSelect");
  const previous = select.value;
  const names = printerNames(state);
  if (p && p.system_name && !names.includes(p.system_name)) names.push(p.system_name);
  select.replaceChildren(...names.map((name) => {
    const option = el("option", "", stripTcp(name));
    option.value = name;
    return option;
  }));
  $("printerModalTitle").textContent = t(p ? "edit_printer" : "add_printer_title");
  $("printerSelectRow").hidden = Boolean(p);
  select.disabled = Boolean(p);
  const form = $("printerForm");
  if (p) {
    select.value = p.system_name;
    const purpose = ["receipt", "kitchen", "bar"].includes(p.purpose) ? p.purpose : "receipt";
    form.elements.purpose.value = purpose;
    form.elements.width.value = String(p.paper_width === 58 ? 58 : 80);
  } else {
    if (names.includes(previous)) select.value = previous;
    form.elements.purpose.value = "receipt";
    form.elements.width.value = "80";
  }
  openModal("printerModal");
  if (p) form.querySelector('input[name="purpose"]:checked').focus();
  else select.focus();
}

function closePrinterForm() {
  editingPrinterId = 0;
  $("printerSelect").disabled = false;
  $("printerSelectRow").hidden = false;
  closeModal("printerModal");
}

async function onPrinterSave(ev) {
  ev.preventDefault();
  const form = $("printerForm");
  const purpose = form.elements.purpose.value || "receipt";
  const width = form.elements.width.value === "58" ? 58 : 80;
  const options = { okText: t("saved"), button: $("printerSaveBtn") };
  let result;
  if (editingPrinterId) {
    const p = (state.venue_printers || []).find((x) => x.id === editingPrinterId);
    result = await run("UpdateVenuePrinter", [editingPrinterId, purpose, width, p ? p.auto_print !== false : true], options);
  } else {
    const name = $("printerSelect").value;
    if (!name) return;
    result = await run("AddVenuePrinter", [name, purpose, width], options);
  }
  if (result && result.ok) closePrinterForm();
}

async function onLanSubmit(ev) {
  ev.preventDefault();
  const address = $("lanAddr").value.trim();
  if (!address) return;
  const result = await run("AddNetworkPrinter", [address], { button: $("lanAddBtn") });
  if (!result || result.ok === false) return;
  toast(t(result.detail === "already_added" ? "lan_exists" : "lan_added"), "success");
  $("lanAddr").value = "";
}

async function onSwitchState(input, method, current) {
  const result = await run(method, [input.checked]);
  if (!result || result.ok === false) input.checked = current(state || {});
  return result;
}

// ---------------------------------------------------------------- terminal tab

function payTerminalList(s) {
  if (Array.isArray(s.payment_terminals) && s.payment_terminals.length) return s.payment_terminals;
  if (!s.pay_provider) return [];
  return [{
    id: 0,
    provider: s.pay_provider,
    name: s.pay_name || "",
    transport: s.pay_transport || "lan",
    address: s.pay_address || "",
    terminal_id: s.pay_terminal_id || "",
    exchange_dir: s.pay_exchange_dir || "",
    cli_path: s.pay_cli_path || "",
    cli_args: s.pay_cli_args || "",
    no_slip: s.pay_print_slip === false,
    enabled: true,
  }];
}

function findProvider(id) {
  return payProviders.find((p) => p.id === id);
}

function providerName(p) {
  if (!p) return "";
  if (lang === "en") return p.name_en || p.name_ru || "";
  if (lang === "ka") return p.name_ka || p.name_ru || "";
  return p.name_ru || p.id || "";
}

function providerNeeds(p) {
  if (p && p.needs) return p.needs;
  const id = p ? p.id : "";
  return id === "cli" ? "cli" : id === "lan_ecr" ? "lan" : "file";
}

function needsOf(id) {
  return providerNeeds(findProvider(id) || { id });
}

function payModeLabel(mode) {
  const m = String(mode || "");
  if (m.startsWith("dev")) return t("pay_mode_dev");
  const prefix = m.startsWith("ecr:") ? "ecr:" : m.startsWith("bank:") ? "bank:" : "";
  if (!prefix) return t("pay_mode_stub");
  const id = m.slice(prefix.length).replace(/\+sandbox$/, "");
  return providerName(findProvider(id)) || id;
}

function terminalEndpoint(term) {
  const needs = needsOf(term.provider);
  const value = needs === "file" ? term.exchange_dir : needs === "cli" ? term.cli_path : term.address;
  return value || "—";
}

function nextPayTerminalName() {
  const prefix = t("pay_name_prefix");
  const list = state ? payTerminalList(state) : [];
  const pattern = new RegExp("^" + prefix.replace(/[.*+?^${}()|[\]\\]/g, "\\$&") + "\\s+(\\d+)$", "i");
  let highest = 0;
  for (const term of list) {
    const m = pattern.exec(String(term.name || "").trim());
    if (m) highest = Math.max(highest, Number(m[1]));
  }
  return prefix + " " + (Math.max(highest, list.length) + 1);
}

function isConnected() {
  return Boolean(state) && payTerminalList(state).length > 0;
}

function syncPayPanels() {
  const connected = isConnected();
  const setup = payEditing || payAdding || !connected;
  $("paySetupPanel").hidden = !setup;
  $("payListPanel").hidden = setup;
  $("addTerminalBtn").hidden = setup;
  $("payCancel").hidden = !(payEditing || payAdding);
  $("paySaveLabel").textContent = t(payEditing ? "pay_save_edit" : "pay_save");

  const stage = selectedPayProvider ? 2 : 1;
  for (const step of $("payProgress").children) {
    const n = Number(step.dataset.step);
    step.classList.toggle("done", n < stage);
    step.classList.toggle("current", n === stage);
    if (n === stage) step.setAttribute("aria-current", "step");
    else step.removeAttribute("aria-current");
  }
  $("payStep1").hidden = Boolean(selectedPayProvider);
  $("payForm").hidden = !selectedPayProvider;
  const needs = needsOf(selectedPayProvider);
  for (const kind of ["file", "cli", "lan"]) {
    for (const node of document.querySelectorAll(".pay-" + kind)) node.hidden = needs !== kind;
  }
  $("paySelectedProtocol").textContent = t("pay_selected_protocol", { name: providerName(findProvider(selectedPayProvider)) || selectedPayProvider });
}

function renderProviderButtons() {
  $("payProviderList").replaceChildren(...payProviders.map((p) => {
    const b = el("button", "provider-btn");
    b.type = "button";
    b.setAttribute("aria-pressed", String(p.id === selectedPayProvider));
    b.append(el("span", "provider-name", providerName(p)), el("span", "provider-hint", p.hint_ru || ""));
    b.addEventListener("click", () => chooseProvider(p));
    return b;
  }));
}

function chooseProvider(p) {
  selectedPayProvider = p.id;
  if (!$("payAddress").value && p.default_port) $("payAddress").placeholder = "192.168.1.50:" + p.default_port;
  if (p.id === "cli" && !$("payCliArgs").value) $("payCliArgs").value = DEFAULT_CLI_ARGS;
  renderProviderButtons();
  syncPayPanels();
  $("payName").focus();
}

function payFormOpen() {
  return payEditing || payAdding || (!$("paySetupPanel").hidden && !$("payForm").hidden);
}

function fillPayForm(values, force) {
  const connected = isConnected();
  if (connected && !payEditing && !payAdding) selectedPayProvider = state.pay_provider || "";
  if (!force && payFormOpen()) {
    syncPayPanels();
    return;
  }
  if (connected || payEditing) selectedPayProvider = selectedPayProvider || state.pay_provider || "";
  renderProviderButtons();
  const form = $("payForm");
  form.elements.payTransport.value = values.pay_transport === "usb" ? "usb" : "lan";
  $("payName").value = values.pay_name || (payAdding || !connected ? nextPayTerminalName() : "");
  $("payAddress").value = values.pay_address || "";
  $("payTerminalId").value = values.pay_terminal_id || "";
  $("payExchangeDir").value = values.pay_exchange_dir || "";
  $("payCliPath").value = values.pay_cli_path || "";
  $("payCliArgs").value = values.pay_cli_args || DEFAULT_CLI_ARGS;
  syncPayPanels();
}

function terminalValues(term) {
  return {
    pay_provider: term.provider,
    pay_name: term.name,
    pay_transport: term.transport,
    pay_address: term.address,
    pay_terminal_id: term.terminal_id,
    pay_exchange_dir: term.exchange_dir,
    pay_cli_path: term.cli_path,
    pay_cli_args: term.cli_args,
  };
}

function renderTerminal() {
  $("swPayments").checked = Boolean(state.payments_enabled);
  renderTerminalCards();
  fillPayForm(state, false);
}

function terminalKey(term, index) {
  return term.id ? String(term.id) : "local-" + index;
}

function renderTerminalCards() {
  const list = payTerminalList(state);
  $("payListPanel").replaceChildren(...list.map((term, i) => terminalCard(term, i)));
}

function terminalTitle(term) {
  return term.name || payModeLabel("ecr:" + term.provider) || term.provider;
}

function lastPaymentFacts() {
  const last = state.last_payment;
  const results = { approved: "job_ok", declined: "job_fail" };
  return {
    id: last && last.operation_id ? last.operation_id : t("terminal_none"),
    result: last ? t(results[last.status] || "pay_unknown") : "—",
  };
}

function terminalCard(term, index) {
  const key = terminalKey(term, index);
  const open = payExpandedKey === key;
  const enabled = term.enabled !== false;
  const tone = enabled ? (state.online && state.payments_enabled ? "success" : "warning") : "grey";
  const mode = payModeLabel("ecr:" + term.provider);
  const endpoint = terminalEndpoint(term);
  const card = el("div", "item-card" + (open ? " open" : ""));

  const head = el("button", "item-head");
  head.type = "button";
  head.setAttribute("aria-expanded", String(open));
  const text = el("span", "item-text");
  text.append(el("span", "item-title", terminalTitle(term)), el("span", "item-sub", mode + " · " + endpoint));
  head.append(dot(tone), text, icon("chevron-right", "chevron"));
  head.addEventListener("click", () => {
    payExpandedKey = open ? "" : key;
    renderTerminalCards();
  });
  card.append(head);
  if (open) card.append(terminalBody(term, mode, endpoint));
  return card;
}

function terminalBody(term, mode, endpoint) {
  const body = el("div", "item-body");
  const facts = el("dl", "facts");
  const last = lastPaymentFacts();
  const add = (key, value) => facts.append(el("dt", "", t(key)), el("dd", "", value || "—"));
  if (term.name) add("terminal_name_fact", term.name);
  add("terminal_mode", mode);
  add("terminal_path", endpoint);
  if (term.terminal_id) add("terminal_id_fact", term.terminal_id);
  add("terminal_last", last.id);
  add("terminal_result", last.result);

  const active = switchRow(t("pay_term_active"), t("pay_term_active_hint"), term.enabled !== false, (input) =>
    terminalSwitch(input, "SetPaymentTerminalEnabled", [term.id || 0, input.checked]));
  const slip = switchRow(t("pay_print_slip"), t("pay_print_slip_hint"), term.no_slip !== true, (input) =>
    terminalSwitch(input, "SavePaymentTerminal", [
      term.id || -1, term.provider || "", term.transport || "lan", term.address || "", term.terminal_id || "",
      term.exchange_dir || "", term.cli_path || "", term.cli_args || "", term.name || "", input.checked,
    ]));

  const actions = el("div", "actions");
  const edit = button("", t("pay_edit"));
  edit.addEventListener("click", () => startEditing(term));
  const clear = button("btn-danger-outline", t("pay_clear"));
  clear.addEventListener("click", () => clearTerminal(term, clear));
  actions.append(edit, clear);
  body.append(facts, active, slip, actions);
  return body;
}

async function terminalSwitch(input, method, args) {
  input.disabled = true;
  const result = await run(method, args, { skipRender: true });
  input.disabled = false;
  if (result && result.ok !== false) renderTerminalCards();
  else input.checked = !input.checked;
}

function startEditing(term) {
  payEditing = true;
  payAdding = false;
  editingTerminalId = term.id || 0;
  selectedPayProvider = term.provider || "";
  fillPayForm(terminalValues(term), true);
}

async function clearTerminal(term, btn) {
  const result = await run("ClearPaymentTerminal", [term.id || 0], { okText: t("pay_cleared"), button: btn });
  if (!result || result.ok === false) return;
  payEditing = false;
  payAdding = false;
  payExpandedKey = "";
  selectedPayProvider = "";
  renderTerminalCards();
  fillPayForm(state, true);
}

function startAdding() {
  payEditing = false;
  payAdding = true;
  editingTerminalId = 0;
  selectedPayProvider = "";
  fillPayForm({ pay_transport: "lan", pay_cli_args: DEFAULT_CLI_ARGS }, true);
}

function cancelPayForm() {
  payEditing = false;
  payAdding = false;
  selectedPayProvider = "";
  fillPayForm(state, true);
}

function payFormValues() {
  return {
    transport: $("payForm").elements.payTransport.value === "usb" ? "usb" : "lan",
    address: $("payAddress").value.trim(),
    terminalId: $("payTerminalId").value.trim(),
    exchangeDir: $("payExchangeDir").value.trim(),
    cliPath: $("payCliPath").value.trim(),
    cliArgs: $("payCliArgs").value.trim(),
    name: $("payName").value.trim(),
  };
}

function missingDetail(provider, v) {
  const needs = needsOf(provider);
  return (needs === "file" && !v.exchangeDir) || (needs === "cli" && !v.cliPath) || (needs === "lan" && !v.address);
}

async function onPaySave(ev) {
  ev.preventDefault();
  if (!selectedPayProvider) return toast(t("pay_need_provider"), "error");
  const v = payFormValues();
  if (missingDetail(selectedPayProvider, v)) return toast(t("pay_need_address"), "error");

  const list = payTerminalList(state);
  const editing = payEditing;
  let id = 0;
  if (editing) id = editingTerminalId > 0 ? editingTerminalId : -1;
  let printSlip = true;
  if (editing) {
    const edited = list.find((x) => editingTerminalId > 0 && x.id === editingTerminalId) || list[0];
    printSlip = !(edited && edited.no_slip);
  }
  const adding = payAdding;
  payEditing = false;
  payAdding = false;
  const result = await run("SavePaymentTerminal", [
    id, selectedPayProvider, v.transport, v.address, v.terminalId, v.exchangeDir, v.cliPath, v.cliArgs, v.name, printSlip,
  ], { okText: t(editing ? "pay_save_edit" : "pay_saved"), button: $("paySaveBtn") });
  if (result && result.ok !== false) {
    selectedPayProvider = "";
    editingTerminalId = 0;
    payExpandedKey = "";
    renderTerminalCards();
    fillPayForm(state, true);
    return;
  }
  // Keep the user's values on screen.
  payEditing = editing;
  payAdding = adding;
  syncPayPanels();
}

async function onPayTest() {
  if (!selectedPayProvider) return toast(t("pay_need_provider"), "error");
  const v = payFormValues();
  const result = await run("TestPaymentTerminal", [selectedPayProvider, v.transport, v.address, v.exchangeDir, v.cliPath], {
    button: $("payTestBtn"),
    skipRender: true,
  });
  if (!result) return;
  if (result.ok) toast(t("pay_test_ok"), "success");
  else toast(t("pay_test_fail"), "error");
}

// ---------------------------------------------------------------- settings tab

function hourOf(s) {
  const h = s.update_install_hour;
  return Number.isInteger(h) && h >= 0 && h <= 23 ? h : 3;
}

function isDarwin(s) {
  // Linux desktops work like Windows here: a tray icon, no Dock.
  return !(s.os === "windows" || s.os === "linux");
}

function renderSettings() {
  const s = state;
  const autostart = $("swAutostart");
  autostart.checked = Boolean(s.autostart);
  autostart.disabled = Boolean(s.needs_move);
  $("swAutoCheck").checked = s.update_auto_check !== false;
  $("swAutoInstall").checked = Boolean(s.update_auto_install);
  $("hourRow").hidden = !s.update_auto_install;
  $("hourSelect").value = String(hourOf(s));

  const darwin = isDarwin(s);
  $("dockRow").hidden = !darwin;
  $("swDock").checked = s.dock_icon !== false;
  $("swTray").checked = s.tray_icon !== false;
  const platform = darwin ? "darwin" : "windows";
  $("trayTitle").textContent = t("tray_icon_" + platform);
  $("trayHint").textContent = t("tray_icon_" + platform + "_hint");
  $("hiddenNote").hidden = s.tray_icon !== false;
  $("hiddenNoteText").textContent = t("hidden_hint_" + platform);

  const theme = ["light", "dark", "system"].includes(s.theme) ? s.theme : "system";
  for (const b of $("themeButtons").children) b.setAttribute("aria-pressed", String(b.dataset.themeValue === theme));
  for (const b of $("langButtons").children) b.setAttribute("aria-pressed", String(b.dataset.langValue === s.lang));
  $("disconnectCard").hidden = !s.paired;
}

function fillHourSelect() {
  const select = $("hourSelect");
  for (let h = 0; h < 24; h++) {
    const option = el("option", "", String(h).padStart(2, "0") + ":00");
    option.value = String(h);
    select.append(option);
  }
}

async function onHourChange() {
  const result = await run("SetUpdateInstallHour", [Number($("hourSelect").value)]);
  if (!result || result.ok === false) $("hourSelect").value = String(hourOf(state || {}));
}

async function onAutoInstall(input) {
  const result = await onSwitchState(input, "SetUpdateAutoInstall", (s) => Boolean(s.update_auto_install));
  if (result && result.ok !== false) $("hourRow").hidden = !input.checked;
}

async function onThemeClick(value) {
  applyTheme(value);
  const result = await run("SetTheme", [value]);
  if (!result || result.ok === false) applyTheme(state && state.theme);
}

function onDisconnect() {
  openConfirm({
    title: t("disconnect"),
    text: t("disconnect_confirm"),
    okLabel: t("disconnect_short"),
    danger: true,
    onConfirm: async (btn) => {
      const result = await run("Unpair", [], { button: btn });
      if (result && result.ok) showTab("home");
    },
  });
}

// ---------------------------------------------------------------- about tab

function aboutVersionText(s) {
  const arch = s.arch || (s.os === "darwin" ? "Universal" : s.os || "—");
  return t("about_version_line", { version: s.version || "dev", arch });
}

function aboutBuildDateText(s) {
  const raw = s.build_date || "";
  if (!raw) return "";
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(raw);
  if (!m) return raw;
  const date = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
  if (date.getUTCMonth() !== Number(m[2]) - 1 || date.getUTCDate() !== Number(m[3])) return raw;
  if (lang === "ka" && !localeSupported()) return date.getUTCDate() + " " + KA_MONTHS[date.getUTCMonth()] + ". " + date.getUTCFullYear();
  return new Intl.DateTimeFormat(locale(), { year: "numeric", month: "short", day: "numeric", timeZone: "UTC" }).format(date);
}

function renderAbout() {
  const s = state || {};
  $("aboutVersion").textContent = aboutVersionText(s);
  const date = aboutBuildDateText(s);
  $("aboutBuildDate").textContent = date;
  $("aboutBuildDate").hidden = !date;
  $("aboutDevice").textContent = s.device || s.hostname || "—";
  $("aboutVenue").textContent = s.venue || "—";
  $("aboutServer").textContent = s.server || PRODUCTION_ORIGIN;
}

async function onUpdateCheck() {
  const result = await run("CheckForUpdates", [], { button: $("updateCheckBtn"), skipRender: true });
  if (!result) return;
  renderUpdateBanner();
  renderAbout();
  if (result.ok === false) return toast(t("update_check_failed"), "error");
  if (result.detail === "update_available" || (state && state.update_available)) {
    toast(t("update_found", { latest: (state && state.latest_version) || "—" }), "success");
  } else {
    toast(t("update_up_to_date"), "success");
  }
}

function versionInfo(s) {
  const lines = ["Vedadu Vevad", aboutVersionText(s)];
  const date = aboutBuildDateText(s);
  if (date) lines.push(date);
  lines.push("OS: " + (s.os || "—"));
  lines.push("Device: " + (s.device || s.hostname || "—"));
  if (s.venue) lines.push("Venue: " + s.venue);
  lines.push("Server: " + (s.server || PRODUCTION_ORIGIN));
  return lines.join("\n");
}

function copyBySelection(text) {
  const area = el("textarea", "offscreen");
  area.value = text;
  area.setAttribute("aria-hidden", "true");
  document.body.append(area);
  area.select();
  const ok = document.execCommand("copy");
  area.remove();
  return ok;
}

async function onCopyVersion() {
  const text = versionInfo(state || {});
  let copied = false;
  try {
    if (navigator.clipboard && navigator.clipboard.writeText) {
      await navigator.clipboard.writeText(text);
      copied = true;
    }
  } catch (e) {
    copied = false;
  }
  if (!copied) {
    try {
      copied = copyBySelection(text);
    } catch (e) {
      copied = false;
    }
  }
  if (copied) toast(t("about_copied"), "success");
  else toast(t("toast_title_error"), "error");
}

// ---------------------------------------------------------------- update panel

function renderUpdateBanner() {
  const s = state || {};
  const panel = $("updateBanner");
  panel.hidden = !(s.paired && s.update_available === true && s.latest_version);
  if (panel.hidden) return;
  $("updateText").textContent = t("update_text", { current: s.version || "—", latest: s.latest_version });
  const btn = $("updateBtn");
  const fill = $("updateFill");
  const p = Math.min(100, Math.max(0, Number(s.update_progress) || 0));
  fill.classList.remove("indeterminate");
  if (s.update_busy) {
    btn.disabled = true;
    if (p > 0) {
      fill.style.width = p + "%";
      $("updateLabel").textContent = t("update_downloading") + " " + p + "%";
    } else {
      fill.style.width = "";
      fill.classList.add("indeterminate");
      $("updateLabel").textContent = t("update_downloading");
    }
  } else if (s.update_ready) {
    btn.disabled = true;
    fill.style.width = "100%";
    $("updateLabel").textContent = t("update_restarting");
  } else {
    btn.disabled = false;
    fill.style.width = "0";
    $("updateLabel").textContent = t("update_btn");
  }
}

function updateFailure(result) {
  const detail = (result && result.detail) || (result && result.state && result.state.update_error) || "";
  toast(t("update_failed") + (detail ? ": " + detail : ""), "error");
}

async function onInstallUpdate() {
  if (busy) return;
  busy = true;
  $("updateBtn").disabled = true;
  state = Object.assign({}, state, { update_busy: true, update_progress: 0 });
  renderUpdateBanner();
  try {
    const installed = await call("InstallUpdate");
    if (installed && installed.state) render(installed.state);
    if (!installed || !installed.ok) return updateFailure(installed);
    toast(t("update_restarting"), "info");
    const restarted = await call("RestartAfterUpdate");
    if (restarted && restarted.state) render(restarted.state);
    if (!restarted || !restarted.ok) return updateFailure(restarted);
    toast(t("update_ok"), "success");
  } catch (e) {
    toast(t("update_failed"), "error");
  } finally {
    busy = false;
    renderUpdateBanner();
  }
}

// ---------------------------------------------------------------- wiring

function bind() {
  for (const b of document.querySelectorAll(".tab-btn")) b.addEventListener("click", () => showTab(b.dataset.tab));
  document.querySelector(".tabs").addEventListener("keydown", onTabKey);
  for (const node of document.querySelectorAll("[data-close]")) node.addEventListener("click", () => closeDialog(node.dataset.close));
  document.addEventListener("keydown", (ev) => {
    if (ev.key === "Escape") {
      if (!$("confirm").hidden) closeConfirm();
      else if (!$("printerModal").hidden) closePrinterForm();
    }
    trapFocus(ev);
  });
  document.addEventListener("visibilitychange", () => refresh());
  $("confirmOk").addEventListener("click", confirmClicked);

  $("code").addEventListener("input", onCodeInput);
  $("pairForm").addEventListener("submit", onPairSubmit);
  $("quickTest").addEventListener("click", onQuickTest);
  $("supportBtn").addEventListener("click", () => {
    call("OpenSupport").catch(() => {});
  });

  $("printersRefresh").addEventListener("click", () => run("RefreshPrinters", [], { button: $("printersRefresh") }));
  $("printersRefresh2").addEventListener("click", () => run("RefreshPrinters", [], { button: $("printersRefresh2") }));
  $("swPrinting").addEventListener("change", (ev) => onSwitchState(ev.target, "SetPrintingEnabled", (s) => Boolean(s.printing_enabled)));
  $("addPrinterBtn").addEventListener("click", () => openPrinterForm(null));
  $("printerForm").addEventListener("submit", onPrinterSave);
  $("lanForm").addEventListener("submit", onLanSubmit);

  $("terminalRefresh").addEventListener("click", () => run("RefreshPrinters", [], { button: $("terminalRefresh") }));
  $("swPayments").addEventListener("change", (ev) => onSwitchState(ev.target, "SetPaymentsEnabled", (s) => Boolean(s.payments_enabled)));
  $("addTerminalBtn").addEventListener("click", startAdding);
  $("payCancel").addEventListener("click", cancelPayForm);
  $("payChangeProtocol").addEventListener("click", () => {
    selectedPayProvider = "";
    renderProviderButtons();
    syncPayPanels();
  });
  $("payForm").addEventListener("submit", onPaySave);
  $("payTestBtn").addEventListener("click", onPayTest);

  $("swAutostart").addEventListener("change", (ev) => onSwitchState(ev.target, "SetAutostart", (s) => Boolean(s.autostart)));
  $("swAutoCheck").addEventListener("change", (ev) => onSwitchState(ev.target, "SetUpdateAutoCheck", (s) => s.update_auto_check !== false));
  $("swAutoInstall").addEventListener("change", (ev) => onAutoInstall(ev.target));
  $("hourSelect").addEventListener("change", onHourChange);
  $("swDock").addEventListener("change", (ev) => onSwitchState(ev.target, "SetDockIcon", (s) => s.dock_icon !== false));
  $("swTray").addEventListener("change", (ev) => onSwitchState(ev.target, "SetTrayIcon", (s) => s.tray_icon !== false));
  for (const b of $("themeButtons").children) b.addEventListener("click", () => onThemeClick(b.dataset.themeValue));
  for (const b of $("langButtons").children) b.addEventListener("click", () => run("SetLanguage", [b.dataset.langValue]));
  $("disconnectBtn").addEventListener("click", onDisconnect);

  $("updateCheckBtn").addEventListener("click", onUpdateCheck);
  $("copyVersionBtn").addEventListener("click", onCopyVersion);
  $("updateBtn").addEventListener("click", onInstallUpdate);
}

function showPage() {
  $("appRoot").hidden = false;
  requestAnimationFrame(() => requestAnimationFrame(() => {
    $("bootSplash").hidden = true;
  }));
}

async function start() {
  if (!bridge()) {
    setTimeout(start, 30);
    return;
  }
  for (const node of document.querySelectorAll("[data-icon]")) setIcon(node, node.dataset.icon);
  for (const node of document.querySelectorAll(".ico")) node.setAttribute("aria-hidden", "true");
  fillHourSelect();
  applyTexts();
  bind();
  showTab("home");
  bridge().on("state", onStateEvent);
  bridge().on("navigate", onNavigateEvent);
  bridge().on("stale_address", onStaleAddress);
  try {
    // Both questions go out at once (index.html asks them before this file
    // has loaded, when it can); the state is drawn once the providers are
    // known, so the terminal tab names them right from the start.
    const early = window.vvEarlyAnswers || {};
    delete window.vvEarlyAnswers;
    const providers = loadProviders(early.providers);
    const first = (early.state || call("State")).catch(() => null);
    await providers;
    const s = await first;
    if (s && !busy) render(s);
  } finally {
    showPage();
    setInterval(refresh, REFRESH_MS);
  }
}

// ---------------------------------------------------------------- texts table

const I18N = {
  ru: {
    pair_title: "Подключите этот компьютер",
    pair_text: "Один компьютер = одно заведение. Печать и карту включите тумблерами в приложении после подключения.",
    pair_step1: "На сайте откройте нужное заведение → Интеграции.",
    pair_step2: "Внизу нажмите «Подключить компьютер» — появится код.",
    pair_step3: "Введите код ниже. Печать и карту включите на вкладках «Принтеры» и «Терминал».",
    code: "Код с сайта",
    computer_name: "Имя компьютера",
    connect: "Подключить",
    test_short: "Тест",
    job_kitchen: "Кухня",
    no_printers: "На этом компьютере принтеры не найдены.",
    lan_title: "Сетевой принтер",
    lan_text: "Добавьте чековый принтер по IP-адресу (порт 9100, если не указан другой).",
    add: "Добавить",
    lan_added: "Сетевой принтер добавлен",
    lan_exists: "Этот принтер уже добавлен",
    network: "сеть",
    conn_local_short: "этот компьютер",
    no_jobs: "Заданий пока нет",
    job_ok: "Готово",
    job_fail: "Ошибка",
    job_receipt: "Чек",
    job_test: "Тестовая печать",
    job_test_receipt: "Тест: чек",
    job_test_kitchen: "Тест: кухня",
    job_test_bar: "Тест: бар",
    job_pay: "Оплата картой",
    test_sent: "Тестовая страница отправлена на принтер",
    virtual_tag: "виртуальный",
    virtual_warn: "«{name}» — виртуальный принтер: он сохраняет файлы, а чеки не печатает. Подключите чековый принтер (по USB или по сети).",
    virtual_status: "Выбран не чековый принтер — чеки не напечатаются.",
    virtual_test: "Отправлено, но «{name}» не чековый принтер — чек не напечатается.",
    tab_main: "Главная",
    tab_printers: "Принтеры",
    tab_terminal: "Терминал",
    tab_settings: "Настройки",
    tab_about: "О программе",
    about_version_line: "Версия {version} ({arch})",
    about_copy_version: "Скопировать сведения",
    about_copied: "Сведения скопированы",
    metric_rtt: "RTT {ms} мс",
    metric_rtt_na: "время ответа неизвестно",
    metric_ready: "Готовы",
    metric_not_ready: "Автопечать выключена",
    terminal_title: "Платёжный терминал",
    terminal_hint: "Оплаты картой с сайта идут на терминал, подключённый к этому компьютеру.",
    terminal_card_title: "Терминалы",
    add_terminal: "Добавить терминал",
    pay_term_active: "Активен",
    pay_term_active_hint: "На этот терминал можно отправлять оплаты.",
    terminal_mode: "Режим",
    terminal_last: "Последняя операция",
    terminal_result: "Результат",
    terminal_none: "нет",
    terminal_id_fact: "ID терминала",
    terminal_path: "Подключение",
    pay_mode_stub: "Не настроен",
    pay_mode_dev: "Тестовый режим",
    pay_connect_hint: "Выберите, как компьютер связывается с терминалом.",
    pay_step_protocol: "1. Протокол",
    pay_step_data: "2. Данные подключения",
    pay_step_connect: "3. Проверка и подключение",
    pay_step_connect_hint: "Сначала проверьте связь, затем сохраните.",
    pay_change_protocol: "Изменить",
    pay_selected_protocol: "Протокол: {name}",
    pay_progress_1: "Протокол",
    pay_progress_2: "Данные",
    pay_progress_3: "Подключение",
    pay_transport: "Тип подключения",
    pay_transport_lan: "Сеть (LAN)",
    pay_transport_usb: "USB / COM",
    pay_address: "Адрес",
    pay_exchange_dir: "Папка обмена",
    pay_cli_path: "Программа",
    pay_cli_args: "Аргументы",
    pay_terminal_id: "ID терминала",
    pay_print_slip: "Печатать слип",
    pay_print_slip_hint: "Слип по карте печатается на чековом принтере.",
    pay_test: "Проверить связь",
    pay_save: "Подключить",
    pay_save_edit: "Сохранить изменения",
    pay_edit: "Изменить",
    pay_cancel_edit: "Отмена",
    pay_clear: "Удалить",
    pay_saved: "Терминал подключён",
    pay_cleared: "Терминал удалён",
    pay_name: "Название",
    pay_name_prefix: "Терминал",
    terminal_name_fact: "Название",
    pay_test_ok: "Терминал отвечает",
    pay_test_fail: "Терминал не отвечает",
    pay_need_provider: "Сначала выберите протокол",
    pay_need_address: "Заполните данные подключения",
    language: "Язык",
    language_hint: "Язык окна программы.",
    theme: "Тема",
    theme_hint: "Светлая, тёмная или как в системе.",
    theme_system: "Как в системе",
    theme_light: "Светлая",
    theme_dark: "Тёмная",
    display: "Значки",
    display_hint: "Где агент виден во время работы.",
    dock_icon: "Значок в Dock",
    dock_icon_hint: "Показывать значок в Dock, пока открыто окно.",
    tray_icon_darwin: "Значок в строке меню",
    tray_icon_darwin_hint: "Быстрый доступ к агенту из строки меню.",
    tray_icon_windows: "Значок в трее",
    tray_icon_windows_hint: "Быстрый доступ к агенту из области уведомлений.",
    hidden_hint_darwin: "Значок скрыт. Чтобы открыть это окно, снова запустите Vedadu Vevad из папки «Программы».",
    hidden_hint_windows: "Значок скрыт. Чтобы открыть это окно, снова запустите Vedadu Vevad из меню приложений.",
    venue: "Заведение",
    support: "Нужна помощь? Напишите нам:",
    support_btn: "Написать в поддержку",
    disconnect: "Отключить компьютер",
    disconnect_hint: "Компьютер перестанет печатать и принимать оплаты для заведения.",
    cancel: "Отмена",
    disconnect_short: "Отключить",
    disconnect_confirm: "Отключить компьютер от заведения? Для повторного подключения понадобится новый код с сайта.",
    starting: "Подключение к серверу…",
    agent_ok: "Агент работает",
    agent_warn: "Требует внимания",
    agent_off: "Нет связи",
    status_ok: "Подключен к серверу Orvena",
    status_offline: "Нет связи с сервером. Задания продолжатся, когда связь восстановится.",
    choose_printer: "Принтеры не найдены — подключите принтер к компьютеру.",
    saved: "Сохранено",
    toast_close: "Закрыть",
    toast_title_success: "Успех",
    toast_title_error: "Ошибка",
    toast_title_warning: "Внимание",
    toast_title_info: "Инфо",
    stale_address: "Этот адрес устарел: откройте тот, что напечатала команда «web».",
    needs_move: "Перетащите Vedadu Vevad в папку «Программы» и запустите оттуда — иначе программа не будет запускаться вместе с компьютером.",
    another_copy: "На компьютере уже работает другая копия агента (консольная версия). Закройте её или удалите командой «vedadu-vevad-cli uninstall».",
    metric_venue: "Заведение",
    metric_venue_sub: "Подключённое заведение",
    metric_venue_none: "Не указано",
    metric_server: "Сервер",
    metric_printers: "Принтеры",
    metric_payments: "Оплаты",
    server_on: "На связи",
    server_off: "Нет связи",
    printers_none: "Не назначены",
    pay_active: "Включены",
    pay_inactive: "Выключены",
    recent_jobs: "Последние задания",
    col_type: "Тип",
    col_device: "Устройство",
    col_status: "Статус",
    col_time: "Время",
    quick_title: "Быстрая проверка",
    quick_check: "Напечатать тест",
    quick_check_hint: "Печатает короткий тестовый чек на выбранном принтере.",
    printers_title: "Принтеры",
    printers_hint: "Назначьте принтеры этого компьютера для чеков, кухни и бара.",
    refresh: "Обновить",
    other_printers: "Принтеры на этом компьютере",
    printer_assigned: "назначен",
    printer_virtual_err: "Не чековый принтер",
    printing_enabled: "Печать на этом компьютере",
    printing_enabled_hint: "Чеки и заказы для кухни с сайта печатаются здесь.",
    payments_enabled: "Оплата картой на этом компьютере",
    payments_enabled_hint: "Оплаты с сайта идут на терминал ниже.",
    assigned_printers: "Принтеры заведения",
    add_printer: "Назначить принтер",
    add_printer_title: "Назначение принтера",
    edit_printer: "Настройка принтера",
    edit: "Изменить",
    save: "Сохранить",
    no_assigned_printers: "Принтеры ещё не назначены.",
    printer_system: "Принтер",
    printer_purpose: "Назначение",
    purpose_receipt: "Чеки",
    purpose_kitchen: "Кухня",
    purpose_bar: "Бар",
    paper_width: "Ширина бумаги",
    auto_print: "Печатать чеки автоматически",
    kitchen_auto: "Печатать заказы кухни автоматически",
    bar_auto: "Печатать заказы бара автоматически",
    remove_printer: "Удалить",
    delete_printer_title: "Удалить принтер",
    delete_printer_confirm: "Удалить «{name}»? Назначения на этом компьютере пропадут.",
    confirm_title: "Вы уверены?",
    printer_ready: "Готов",
    health_paper_end: "Нет бумаги",
    health_cover_open: "Открыта крышка",
    health_error: "Ошибка принтера",
    health_near_end: "Бумага заканчивается",
    attention_line: "{name}: {problem}",
    attention_paper_end: "закончилась бумага",
    attention_cover_open: "открыта крышка",
    attention_error: "принтер сообщает об ошибке",
    attention_near_end: "бумага заканчивается",
    printer_missing: "Не найден на компьютере",
    printer_offline: "Нет связи",
    settings_title: "Настройки",
    settings_hint: "Запуск, обновления и внешний вид агента.",
    autostart: "Запускать вместе с компьютером",
    autostart_hint: "Агент запускается в фоне при входе в систему.",
    server_conn: "Сервер",
    update_title: "Доступно обновление",
    update_text: "Сейчас v{current}. Лучше обновиться до v{latest}.",
    update_btn: "Обновить",
    update_downloading: "Загрузка…",
    update_restarting: "Перезапуск…",
    update_ok: "Обновлено",
    update_failed: "Не удалось обновить. Скачайте с сайта.",
    update_check: "Проверить обновления",
    update_up_to_date: "У вас актуальная версия",
    update_found: "Доступна новая версия v{latest}",
    update_check_failed: "Не удалось проверить обновления",
    update_settings: "Обновления",
    update_settings_hint: "Новые версии исправляют ошибки и добавляют возможности.",
    update_auto_check: "Проверять ежедневно",
    update_auto_check_hint: "Раз в день искать новую версию.",
    update_auto_install: "Устанавливать автоматически",
    update_auto_install_hint: "Устанавливать новую версию в выбранный час.",
    update_install_hour: "Время установки",
    update_install_hour_hint: "Выберите час, когда заведение закрыто.",
    pay_unknown: "Неизвестно",
    err_bad_code: "Код неверный или истёк. Получите новый код на сайте.",
    err_too_many: "Слишком много попыток. Подождите немного и попробуйте снова.",
    err_network: "Не удалось связаться с сервером. Проверьте интернет.",
    err_no_printer: "Сначала выберите принтер.",
    err_print_failed: "Не удалось напечатать",
    err_bad_addr: "Неверный адрес принтера",
    err_save_failed: "Не удалось сохранить настройки",
    err_not_paired: "Компьютер не подключён",
    err_offline: "Нет связи с сервером",
    err_server_error: "Ошибка ответа сервера",
    err_unknown: "Что-то пошло не так",
    legal_notice: "© 2026 Orvena. Значки: Font Awesome Free, CC BY 4.0.",
  },
  en: {
    pair_title: "Connect this computer",
    pair_text: "One computer = one venue. Enable printing and card with the toggles in the app after connecting.",
    pair_step1: "On the website open the venue → Integrations.",
    pair_step2: "At the bottom click “Connect a computer” — a code appears.",
    pair_step3: "Enter the code below. Enable printing and card on the Printers and Terminal tabs.",
    code: "Code from the website",
    computer_name: "Computer name",
    connect: "Connect",
    test_short: "Test",
    job_kitchen: "Kitchen",
    no_printers: "No printers found on this computer.",
    lan_title: "Network printer",
    lan_text: "Add a receipt printer by its IP address (port 9100 unless you give another).",
    add: "Add",
    lan_added: "Network printer added",
    lan_exists: "This printer is already added",
    network: "network",
    conn_local_short: "this computer",
    no_jobs: "No jobs yet",
    job_ok: "Done",
    job_fail: "Failed",
    job_receipt: "Receipt",
    job_test: "Test print",
    job_test_receipt: "Test: receipt",
    job_test_kitchen: "Test: kitchen",
    job_test_bar: "Test: bar",
    job_pay: "Card payment",
    test_sent: "Test page sent to the printer",
    virtual_tag: "virtual",
    virtual_warn: "“{name}” is a virtual printer: it saves files and can’t print receipts. Connect a receipt printer (USB or network).",
    virtual_status: "The selected printer is not a receipt printer — receipts won’t print.",
    virtual_test: "Sent, but “{name}” is not a receipt printer — nothing will print.",
    tab_main: "Home",
    tab_printers: "Printers",
    tab_terminal: "Terminal",
    tab_settings: "Settings",
    tab_about: "About",
    about_version_line: "Version {version} ({arch})",
    about_copy_version: "Copy version info",
    about_copied: "Version info copied",
    metric_rtt: "RTT {ms} ms",
    metric_rtt_na: "response time unknown",
    metric_ready: "Ready",
    metric_not_ready: "Auto print off",
    terminal_title: "Payment terminal",
    terminal_hint: "Card payments from the website go to the terminal connected to this computer.",
    terminal_card_title: "Terminals",
    add_terminal: "Add terminal",
    pay_term_active: "Active",
    pay_term_active_hint: "Payments can be sent to this terminal.",
    terminal_mode: "Mode",
    terminal_last: "Last operation",
    terminal_result: "Result",
    terminal_none: "none",
    terminal_id_fact: "Terminal ID",
    terminal_path: "Connection",
    pay_mode_stub: "Not set up",
    pay_mode_dev: "Test mode",
    pay_connect_hint: "Choose how this computer talks to the card terminal.",
    pay_step_protocol: "1. Protocol",
    pay_step_data: "2. Connection details",
    pay_step_connect: "3. Test and connect",
    pay_step_connect_hint: "Test the connection first, then save.",
    pay_change_protocol: "Change",
    pay_selected_protocol: "Protocol: {name}",
    pay_progress_1: "Protocol",
    pay_progress_2: "Details",
    pay_progress_3: "Connect",
    pay_transport: "Connection type",
    pay_transport_lan: "Network (LAN)",
    pay_transport_usb: "USB / COM",
    pay_address: "Address",
    pay_exchange_dir: "Exchange folder",
    pay_cli_path: "Program",
    pay_cli_args: "Arguments",
    pay_terminal_id: "Terminal ID",
    pay_print_slip: "Print the slip",
    pay_print_slip_hint: "The card slip is printed on the receipt printer.",
    pay_test: "Test connection",
    pay_save: "Connect",
    pay_save_edit: "Save changes",
    pay_edit: "Edit",
    pay_cancel_edit: "Cancel",
    pay_clear: "Remove",
    pay_saved: "Terminal connected",
    pay_cleared: "Terminal removed",
    pay_name: "Name",
    pay_name_prefix: "Terminal",
    terminal_name_fact: "Name",
    pay_test_ok: "The terminal answers",
    pay_test_fail: "The terminal does not answer",
    pay_need_provider: "Choose a protocol first",
    pay_need_address: "Fill in the connection details",
    language: "Language",
    language_hint: "The language of this window.",
    theme: "Theme",
    theme_hint: "Light, dark, or as the system is set.",
    theme_system: "System",
    theme_light: "Light",
    theme_dark: "Dark",
    display: "Icons",
    display_hint: "Where the agent shows itself while it runs.",
    dock_icon: "Dock icon",
    dock_icon_hint: "Show the icon in the Dock while the window is open.",
    tray_icon_darwin: "Menu bar icon",
    tray_icon_darwin_hint: "Quick access to the agent from the menu bar.",
    tray_icon_windows: "Tray icon",
    tray_icon_windows_hint: "Quick access to the agent from the notification area.",
    hidden_hint_darwin: "The icon is hidden. To open this window, launch Vedadu Vevad again from the Applications folder.",
    hidden_hint_windows: "The icon is hidden. To open this window, start Vedadu Vevad again from the applications menu.",
    venue: "Venue",
    support: "Need help? Write to us:",
    support_btn: "Contact support",
    disconnect: "Disconnect this computer",
    disconnect_hint: "The computer stops printing and taking payments for the venue.",
    cancel: "Cancel",
    disconnect_short: "Disconnect",
    disconnect_confirm: "Disconnect this computer from the venue? To connect it again you will need a new code from the website.",
    starting: "Connecting to the server…",
    agent_ok: "Agent is running",
    agent_warn: "Needs attention",
    agent_off: "No connection",
    status_ok: "Connected to Orvena server",
    status_offline: "No connection to the server. Jobs continue when the connection is back.",
    choose_printer: "No printers found — connect a printer to this computer.",
    saved: "Saved",
    toast_close: "Close",
    toast_title_success: "Success",
    toast_title_error: "Error",
    toast_title_warning: "Warning",
    toast_title_info: "Info",
    stale_address: "This address is out of date: open the one “web” printed.",
    needs_move: "Drag Vedadu Vevad to the Applications folder and open it from there — otherwise it won’t start with the computer.",
    another_copy: "Another copy of the agent (command-line version) is already running. Close it or remove it with “vedadu-vevad-cli uninstall”.",
    metric_venue: "Venue",
    metric_venue_sub: "Connected venue",
    metric_venue_none: "Not set",
    metric_server: "Server",
    metric_printers: "Printers",
    metric_payments: "Payments",
    server_on: "Online",
    server_off: "Offline",
    printers_none: "None assigned",
    pay_active: "On",
    pay_inactive: "Off",
    recent_jobs: "Recent jobs",
    col_type: "Type",
    col_device: "Device",
    col_status: "Status",
    col_time: "Time",
    quick_title: "Quick check",
    quick_check: "Print a test page",
    quick_check_hint: "Prints a short test receipt on the selected printer.",
    printers_title: "Printers",
    printers_hint: "Assign this computer’s printers to receipts, kitchen and bar.",
    refresh: "Refresh",
    other_printers: "Printers on this computer",
    printer_assigned: "assigned",
    printer_virtual_err: "Not a receipt printer",
    printing_enabled: "Printing on this computer",
    printing_enabled_hint: "Receipts and kitchen tickets from the website print here.",
    payments_enabled: "Card payments on this computer",
    payments_enabled_hint: "Payments from the website go to the terminal below.",
    assigned_printers: "Venue printers",
    add_printer: "Assign printer",
    add_printer_title: "Assign a printer",
    edit_printer: "Printer settings",
    edit: "Edit",
    save: "Save",
    no_assigned_printers: "No printers assigned yet.",
    printer_system: "Printer",
    printer_purpose: "Purpose",
    purpose_receipt: "Receipts",
    purpose_kitchen: "Kitchen",
    purpose_bar: "Bar",
    paper_width: "Paper width",
    auto_print: "Print receipts automatically",
    kitchen_auto: "Print kitchen orders automatically",
    bar_auto: "Print bar orders automatically",
    remove_printer: "Remove",
    delete_printer_title: "Remove printer",
    delete_printer_confirm: "Remove “{name}”? Assignments on this computer will be cleared.",
    confirm_title: "Are you sure?",
    printer_ready: "Ready",
    health_paper_end: "Out of paper",
    health_cover_open: "Cover open",
    health_error: "Printer error",
    health_near_end: "Paper running low",
    attention_line: "{name}: {problem}",
    attention_paper_end: "out of paper",
    attention_cover_open: "the cover is open",
    attention_error: "the printer reports an error",
    attention_near_end: "paper is running low",
    printer_missing: "Not found on this computer",
    printer_offline: "No connection",
    settings_title: "Settings",
    settings_hint: "How the agent starts, updates and looks.",
    autostart: "Start with the computer",
    autostart_hint: "The agent starts in the background when you log in.",
    server_conn: "Server",
    update_title: "Update available",
    update_text: "You have v{current}. Better update to v{latest}.",
    update_btn: "Update",
    update_downloading: "Downloading…",
    update_restarting: "Restarting…",
    update_ok: "Updated",
    update_failed: "Could not update. Download from the website.",
    update_check: "Check for updates",
    update_up_to_date: "You are up to date",
    update_found: "New version available: v{latest}",
    update_check_failed: "Could not check for updates",
    update_settings: "Updates",
    update_settings_hint: "New versions fix problems and add features.",
    update_auto_check: "Check every day",
    update_auto_check_hint: "Look for a new version once a day.",
    update_auto_install: "Install automatically",
    update_auto_install_hint: "Install a new version at the chosen hour.",
    update_install_hour: "Install at",
    update_install_hour_hint: "Pick an hour when the venue is closed.",
    pay_unknown: "Unknown",
    err_bad_code: "The code is wrong or expired. Get a new code on the website.",
    err_too_many: "Too many attempts. Wait a little and try again.",
    err_network: "Could not reach the server. Check the internet connection.",
    err_no_printer: "Choose a printer first.",
    err_print_failed: "Printing failed",
    err_bad_addr: "Invalid printer address",
    err_save_failed: "Could not save settings",
    err_not_paired: "This computer is not connected",
    err_offline: "No connection to the server",
    err_server_error: "Server returned an error",
    err_unknown: "Something went wrong",
    legal_notice: "© 2026 Orvena. Icons: Font Awesome Free, CC BY 4.0.",
  },
  ka: {
    pair_title: "დააკავშირეთ ეს კომპიუტერი",
    pair_text: "ერთი კომპიუტერი = ერთი დაწესებულება. ბეჭდვა და ბარათი ჩართეთ აპლიკაციის ტუმბლერებით დაკავშირების შემდეგ.",
    pair_step1: "საიტზე გახსენით საჭირო დაწესებულება → ინტეგრაციები.",
    pair_step2: "ქვემოთ დააჭირეთ „კომპიუტერის დაკავშირებას“ — გამოჩნდება კოდი.",
    pair_step3: "შეიყვანეთ კოდი. ბეჭდვა და ბარათი ჩართეთ „პრინტერები“ და „ტერმინალი“ ჩანართებში.",
    code: "კოდი საიტიდან",
    computer_name: "კომპიუტერის სახელი",
    connect: "დაკავშირება",
    test_short: "ტესტი",
    job_kitchen: "სამზარეულო",
    no_printers: "ამ კომპიუტერზე პრინტერები ვერ მოიძებნა.",
    lan_title: "ქსელური პრინტერი",
    lan_text: "დაამატეთ ჩეკის პრინტერი IP მისამართით (პორტი 9100, თუ სხვა არ მიუთითეთ).",
    add: "დამატება",
    lan_added: "ქსელური პრინტერი დაემატა",
    lan_exists: "ეს პრინტერი უკვე დამატებულია",
    network: "ქსელი",
    conn_local_short: "ეს კომპიუტერი",
    no_jobs: "დავალებები ჯერ არ არის",
    job_ok: "შესრულდა",
    job_fail: "შეცდომა",
    job_receipt: "ჩეკი",
    job_test: "სატესტო ბეჭდვა",
    job_test_receipt: "ტესტი: ჩეკი",
    job_test_kitchen: "ტესტი: სამზარეულო",
    job_test_bar: "ტესტი: ბარი",
    job_pay: "ბარათით გადახდა",
    test_sent: "სატესტო გვერდი გაიგზავნა პრინტერზე",
    virtual_tag: "ვირტუალური",
    virtual_warn: "„{name}“ ვირტუალური პრინტერია: ის ფაილებს ინახავს და ჩეკებს ვერ ბეჭდავს.",
    virtual_status: "არჩეული პრინტერი არ არის ჩეკის პრინტერი — ჩეკები არ დაიბეჭდება.",
    virtual_test: "გაიგზავნა, მაგრამ „{name}“ არ არის ჩეკის პრინტერი — არაფერი დაიბეჭდება.",
    tab_main: "მთავარი",
    tab_printers: "პრინტერები",
    tab_terminal: "ტერმინალი",
    tab_settings: "პარამეტრები",
    tab_about: "შესახებ",
    about_version_line: "ვერსია {version} ({arch})",
    about_copy_version: "ინფორმაციის კოპირება",
    about_copied: "ინფორმაცია დაკოპირდა",
    metric_rtt: "RTT {ms} მწმ",
    metric_rtt_na: "პასუხის დრო უცნობია",
    metric_ready: "მზადაა",
    metric_not_ready: "ავტობეჭდვა გამორთულია",
    terminal_title: "გადახდის ტერმინალი",
    terminal_hint: "ბარათით გადახდები საიტიდან მიდის ამ კომპიუტერთან დაკავშირებულ ტერმინალზე.",
    terminal_card_title: "ტერმინალები",
    add_terminal: "ტერმინალის დამატება",
    pay_term_active: "აქტიური",
    pay_term_active_hint: "ამ ტერმინალზე შეიძლება გადახდების გაგზავნა.",
    terminal_mode: "რეჟიმი",
    terminal_last: "ბოლო ოპერაცია",
    terminal_result: "შედეგი",
    terminal_none: "არ არის",
    terminal_id_fact: "ტერმინალის ID",
    terminal_path: "კავშირი",
    pay_mode_stub: "არ არის დაყენებული",
    pay_mode_dev: "სატესტო რეჟიმი",
    pay_connect_hint: "აირჩიეთ, როგორ უკავშირდება კომპიუტერი ტერმინალს.",
    pay_step_protocol: "1. პროტოკოლი",
    pay_step_data: "2. კავშირის მონაცემები",
    pay_step_connect: "3. შემოწმება და დაკავშირება",
    pay_step_connect_hint: "ჯერ შეამოწმეთ კავშირი, შემდეგ შეინახეთ.",
    pay_change_protocol: "შეცვლა",
    pay_selected_protocol: "პროტოკოლი: {name}",
    pay_progress_1: "პროტოკოლი",
    pay_progress_2: "მონაცემები",
    pay_progress_3: "კავშირი",
    pay_transport: "კავშირის ტიპი",
    pay_transport_lan: "ქსელი (LAN)",
    pay_transport_usb: "USB / COM",
    pay_address: "მისამართი",
    pay_exchange_dir: "გაცვლის საქაღალდე",
    pay_cli_path: "პროგრამა",
    pay_cli_args: "არგუმენტები",
    pay_terminal_id: "ტერმინალის ID",
    pay_print_slip: "სლიპის ბეჭდვა",
    pay_print_slip_hint: "ბარათის სლიპი იბეჭდება ჩეკის პრინტერზე.",
    pay_test: "კავშირის შემოწმება",
    pay_save: "დაკავშირება",
    pay_save_edit: "ცვლილებების შენახვა",
    pay_edit: "რედაქტირება",
    pay_cancel_edit: "გაუქმება",
    pay_clear: "წაშლა",
    pay_saved: "ტერმინალი დაკავშირებულია",
    pay_cleared: "ტერმინალი წაიშალა",
    pay_name: "სახელი",
    pay_name_prefix: "ტერმინალი",
    terminal_name_fact: "სახელი",
    pay_test_ok: "ტერმინალი პასუხობს",
    pay_test_fail: "ტერმინალი არ პასუხობს",
    pay_need_provider: "ჯერ აირჩიეთ პროტოკოლი",
    pay_need_address: "შეავსეთ კავშირის მონაცემები",
    language: "ენა",
    language_hint: "პროგრამის ფანჯრის ენა.",
    theme: "თემა",
    theme_hint: "ღია, მუქი ან როგორც სისტემაშია.",
    theme_system: "სისტემური",
    theme_light: "ღია",
    theme_dark: "მუქი",
    display: "ხატულები",
    display_hint: "სად ჩანს აგენტი მუშაობისას.",
    dock_icon: "ხატულა Dock-ში",
    dock_icon_hint: "ხატულის ჩვენება Dock-ში, სანამ ფანჯარა ღიაა.",
    tray_icon_darwin: "ხატულა მენიუს ზოლში",
    tray_icon_darwin_hint: "სწრაფი წვდომა აგენტზე მენიუს ზოლიდან.",
    tray_icon_windows: "ხატულა სისტემურ უჯრაში",
    tray_icon_windows_hint: "სწრაფი წვდომა აგენტზე შეტყობინებების არედან.",
    hidden_hint_darwin: "ხატულა დამალულია. ფანჯრის გასახსნელად ხელახლა გაუშვით Vedadu Vevad „Applications“ საქაღალდიდან.",
    hidden_hint_windows: "ხატულა დამალულია. ფანჯრის გასახსნელად ხელახლა გაუშვით Vedadu Vevad აპლიკაციების მენიუდან.",
    venue: "დაწესებულება",
    support: "გჭირდებათ დახმარება? მოგვწერეთ:",
    support_btn: "მხარდაჭერა",
    disconnect: "კომპიუტერის გათიშვა",
    disconnect_hint: "კომპიუტერი შეწყვეტს ბეჭდვას და გადახდების მიღებას დაწესებულებისთვის.",
    cancel: "გაუქმება",
    disconnect_short: "გათიშვა",
    disconnect_confirm: "გავთიშოთ კომპიუტერი დაწესებულებიდან? ხელახლა დასაკავშირებლად საჭირო იქნება ახალი კოდი საიტიდან.",
    starting: "სერვერთან დაკავშირება…",
    agent_ok: "აგენტი მუშაობს",
    agent_warn: "საჭიროებს ყურადღებას",
    agent_off: "კავშირი არ არის",
    status_ok: "დაკავშირებულია Orvena სერვერთან",
    status_offline: "სერვერთან კავშირი არ არის. დავალებები გაგრძელდება კავშირის აღდგენისას.",
    choose_printer: "პრინტერები ვერ მოიძებნა — მიუერთეთ პრინტერი კომპიუტერს.",
    saved: "შენახულია",
    toast_close: "დახურვა",
    toast_title_success: "წარმატება",
    toast_title_error: "შეცდომა",
    toast_title_warning: "ყურადღება",
    toast_title_info: "ინფო",
    stale_address: "ეს მისამართი მოძველებულია: გახსენით ის, რომელიც „web“ ბრძანებამ დაბეჭდა.",
    needs_move: "გადაიტანეთ Vedadu Vevad „Applications“ საქაღალდეში და გაუშვით იქიდან.",
    another_copy: "კომპიუტერზე უკვე მუშაობს აგენტის სხვა ასლი. დახურეთ ან წაშალეთ ბრძანებით „vedadu-vevad-cli uninstall“.",
    metric_venue: "დაწესებულება",
    metric_venue_sub: "დაკავშირებული დაწესებულება",
    metric_venue_none: "არ არის მითითებული",
    metric_server: "სერვერი",
    metric_printers: "პრინტერები",
    metric_payments: "გადახდები",
    server_on: "ონლაინ",
    server_off: "ოფლაინ",
    printers_none: "არ არის მინიჭებული",
    pay_active: "ჩართულია",
    pay_inactive: "გამორთულია",
    recent_jobs: "ბოლო დავალებები",
    col_type: "ტიპი",
    col_device: "მოწყობილობა",
    col_status: "სტატუსი",
    col_time: "დრო",
    quick_title: "სწრაფი შემოწმება",
    quick_check: "სატესტო ბეჭდვა",
    quick_check_hint: "ბეჭდავს მოკლე სატესტო ჩეკს არჩეულ პრინტერზე.",
    printers_title: "პრინტერები",
    printers_hint: "მიანიჭეთ ამ კომპიუტერის პრინტერები ჩეკებს, სამზარეულოს და ბარს.",
    refresh: "განახლება",
    other_printers: "პრინტერები ამ კომპიუტერზე",
    printer_assigned: "მინიჭებულია",
    printer_virtual_err: "არ არის ჩეკის პრინტერი",
    printing_enabled: "ბეჭდვა ამ კომპიუტერზე",
    printing_enabled_hint: "საიტიდან ჩეკები და სამზარეულოს შეკვეთები აქ იბეჭდება.",
    payments_enabled: "ბარათით გადახდა ამ კომპიუტერზე",
    payments_enabled_hint: "საიტიდან გადახდები მიდის ქვემოთ მოცემულ ტერმინალზე.",
    assigned_printers: "დაწესებულების პრინტერები",
    add_printer: "პრინტერის მინიჭება",
    add_printer_title: "პრინტერის მინიჭება",
    edit_printer: "პრინტერის პარამეტრები",
    edit: "რედაქტირება",
    save: "შენახვა",
    no_assigned_printers: "პრინტერები ჯერ არ არის მინიჭებული.",
    printer_system: "პრინტერი",
    printer_purpose: "დანიშნულება",
    purpose_receipt: "ჩეკები",
    purpose_kitchen: "სამზარეულო",
    purpose_bar: "ბარი",
    paper_width: "ქაღალდის სიგანე",
    auto_print: "ჩეკების ავტომატური ბეჭდვა",
    kitchen_auto: "სამზარეულოს შეკვეთების ავტომატური ბეჭდვა",
    bar_auto: "ბარის შეკვეთების ავტომატური ბეჭდვა",
    remove_printer: "წაშლა",
    delete_printer_title: "პრინტერის წაშლა",
    delete_printer_confirm: "წავშალოთ „{name}“? ამ კომპიუტერზე მინიჭებები გაქრება.",
    confirm_title: "დარწმუნებული ხართ?",
    printer_ready: "მზადაა",
    health_paper_end: "ქაღალდი ამოიწურა",
    health_cover_open: "სახურავი ღიაა",
    health_error: "პრინტერის შეცდომა",
    health_near_end: "ქაღალდი თავდება",
    attention_line: "{name}: {problem}",
    attention_paper_end: "ქაღალდი ამოიწურა",
    attention_cover_open: "სახურავი ღიაა",
    attention_error: "პრინტერმა შეცდომა დააფიქსირა",
    attention_near_end: "ქაღალდი თავდება",
    printer_missing: "კომპიუტერზე ვერ მოიძებნა",
    printer_offline: "კავშირი არ არის",
    settings_title: "პარამეტრები",
    settings_hint: "აგენტის გაშვება, განახლებები და იერსახე.",
    autostart: "კომპიუტერთან ერთად გაშვება",
    autostart_hint: "აგენტი ფონურ რეჟიმში ეშვება სისტემაში შესვლისას.",
    server_conn: "სერვერი",
    update_title: "ხელმისაწვდომია განახლება",
    update_text: "ახლა v{current}. უმჯობესია განახლება v{latest}-ზე.",
    update_btn: "განახლება",
    update_downloading: "იტვირთება…",
    update_restarting: "გადატვირთვა…",
    update_ok: "განახლდა",
    update_failed: "განახლება ვერ მოხერხდა. ჩამოტვირთეთ საიტიდან.",
    update_check: "განახლებების შემოწმება",
    update_up_to_date: "თქვენ გაქვთ აქტუალური ვერსია",
    update_found: "ხელმისაწვდომია ახალი ვერსია v{latest}",
    update_check_failed: "განახლებების შემოწმება ვერ მოხერხდა",
    update_settings: "განახლებები",
    update_settings_hint: "ახალი ვერსიები ასწორებს შეცდომებს და ამატებს შესაძლებლობებს.",
    update_auto_check: "ყოველდღიური შემოწმება",
    update_auto_check_hint: "დღეში ერთხელ ახალი ვერსიის ძებნა.",
    update_auto_install: "ავტომატური ინსტალაცია",
    update_auto_install_hint: "ახალი ვერსიის ინსტალაცია არჩეულ საათზე.",
    update_install_hour: "ინსტალაციის დრო",
    update_install_hour_hint: "აირჩიეთ საათი, როცა დაწესებულება დაკეტილია.",
    pay_unknown: "უცნობია",
    err_bad_code: "კოდი არასწორია ან ვადა გაუვიდა. მიიღეთ ახალი კოდი საიტზე.",
    err_too_many: "ძალიან ბევრი მცდელობა. ცოტა ხანში სცადეთ.",
    err_network: "სერვერთან დაკავშირება ვერ მოხერხდა. შეამოწმეთ ინტერნეტი.",
    err_no_printer: "ჯერ აირჩიეთ პრინტერი.",
    err_print_failed: "ბეჭდვა ვერ მოხერხდა",
    err_bad_addr: "პრინტერის არასწორი მისამართი",
    err_save_failed: "პარამეტრების შენახვა ვერ მოხერხდა",
    err_not_paired: "კომპიუტერი არ არის დაკავშირებული",
    err_offline: "სერვერთან კავშირი არ არის",
    err_server_error: "სერვერის შეცდომა",
    err_unknown: "რაღაც შეცდომა მოხდა",
    legal_notice: "© 2026 Orvena. ხატულები: Font Awesome Free, CC BY 4.0.",
  },
};

start();
