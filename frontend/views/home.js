// The dashboard: the agent's status, four key figures, the recent jobs, a
// test print and the support row.
import { run } from "../actions.js";
import { call } from "../bridge.js";
import { SUPPORT_EMAIL } from "../build-settings.js";
import { $, el, icon, setIcon, syncList } from "../dom.js";
import { stripTcp } from "../format.js";
import { attentionLines, isVirtual, printerCondition, printerNames, printerTitle, venuePrinters } from "../printer-facts.js";
import { page } from "../store.js";
import { showTab } from "../tabs.js";
import { payTerminalList } from "../terminals.js";
import { t } from "../texts.js";
import { toast } from "../toasts.js";
import { renderJobs } from "./jobs.js";
import { openVenuePrinter, serviceLostText } from "./printers.js";

let venueLogoAppliedURL = "";
let venueLogoInFlight = "";

function currentPrinterVirtual(s) {
  return Boolean(s.printer) && isVirtual(s, s.printer);
}

// A venue printer has shown that it prints: a recent "ready" from it, or a
// job that went to it and printed.
function venuePrinterAnswered(s) {
  const jobs = Array.isArray(s.jobs) ? s.jobs : [];
  return venuePrinters(s).some((p) => printerCondition(s, p.system_name).prints
    || jobs.some((j) => j.ok === true && j.printer === p.system_name));
}

// The steps to a computer that prints, until one of the venue's printers has
// printed or answered: each with whether it is done and where it is done.
function setupSteps(s) {
  if (venuePrinterAnswered(s)) return [];
  const vps = venuePrinters(s);
  return [
    { key: "setup_step_printer", done: printerNames(s).length > 0, go: () => focusLater("lanAddr") },
    { key: "setup_step_assign", done: vps.length > 0, go: () => focusLater("addPrinterBtn") },
    { key: "setup_step_test", done: false, go: () => (vps.length ? openVenuePrinter(vps[0].id) : focusLater("addPrinterBtn")) },
  ];
}

function focusLater(id) {
  requestAnimationFrame(() => $(id).focus());
}

function setupStepView() {
  const node = el("li");
  const mark = icon("chevron-right");
  const go = el("button", "link-btn");
  go.type = "button";
  node.append(mark, go);
  const view = { node, step: null };
  go.addEventListener("click", () => {
    showTab("printers");
    view.step.go();
  });
  view.update = (step) => {
    view.step = step;
    node.classList.toggle("done", step.done);
    setIcon(mark, step.done ? "circle-check" : "chevron-right");
    go.textContent = t(step.key);
  };
  return view;
}

// Kept by key, so a redraw keeps the focus on a step.
function renderSetupSteps(steps) {
  const list = $("setupSteps");
  list.hidden = steps.length === 0;
  syncList(list, steps, (step) => step.key, setupStepView);
}

// Icon, tone, title key and the line's text. What printers said comes first
// (they print with or without the service), then an unfinished setup, then
// the service.
function statusBlock(s, steps) {
  const attention = attentionLines(s);
  const lost = serviceLostText(s);
  // With the service gone as well, that is said after the printers.
  const lines = attention.map((a) => a.text).join("; ") + (lost && attention.length ? ". " + lost : "");
  if (attention.length && attention[0].blocking) return ["circle-exclamation", "danger", "agent_warn", lines];
  if (currentPrinterVirtual(s)) return ["triangle-exclamation", "warning", "agent_warn", t("virtual_status")];
  if (attention.length) return ["triangle-exclamation", "warning", "agent_warn", lines];
  if (!s.online && !lost) return ["circle-exclamation", "warning", "starting", t("starting")];
  if (lost) return ["circle-exclamation", "warning", "agent_off", lost];
  if (steps.length) return ["triangle-exclamation", "warning", "setup_title", t("setup_hint")];
  return ["circle-check", "success", "agent_ok", t(printerNames(s).length ? "status_ok" : "choose_printer")];
}

function setMetric(id, text, tone, sub) {
  const value = $(id);
  value.textContent = text;
  value.className = "metric-value tone-" + tone;
  if (sub !== undefined) $(id + "Sub").textContent = sub;
}

// Ready only when a printer that prints on its own answered "ready" lately.
function renderPrintersMetric(s) {
  const vps = venuePrinters(s);
  const active = vps.filter((p) => p.auto_print !== false);
  const conditions = active.map((p) => printerCondition(s, p.system_name));
  const count = active.length + "/" + vps.length;
  if (!vps.length) setMetric("metricPrinters", t("printers_none"), "muted", "0/0");
  else if (conditions.some((c) => c.blocking)) setMetric("metricPrinters", t("agent_warn"), "danger", count);
  else if (!active.length) setMetric("metricPrinters", t("metric_not_ready"), "warning", count);
  else if (conditions.some((c) => c.prints)) setMetric("metricPrinters", t("metric_ready"), "success", count);
  else setMetric("metricPrinters", t("printer_not_checked"), "muted", count);
}

export function renderDashboard() {
  const s = page.state;
  const steps = setupSteps(s);
  const [iconName, tone, title, line] = statusBlock(s, steps);
  const statusIcon = $("statusIcon");
  setIcon(statusIcon, iconName);
  statusIcon.className = "ico status-icon tone-" + tone;
  $("statusTitle").textContent = t(title);
  $("statusLine").textContent = line;
  renderSetupSteps(steps);

  const venue = String(s.venue || "").trim();
  setMetric("metricVenue", venue || t("metric_venue_none"), venue ? "plain" : "muted");
  $("metricVenue").classList.add("two-lines");
  $("metricVenue").title = venue;

  const rtt = s.online ? (s.rtt_ms > 0 ? t("metric_rtt", { ms: s.rtt_ms }) : t("metric_rtt_na")) : "—";
  setMetric("metricServer", t(s.online ? "server_on" : "server_off"), s.online ? "success" : "warning", rtt);
  renderPrintersMetric(s);

  const terminals = payTerminalList(s);
  const enabled = terminals.filter((x) => x.enabled !== false).length;
  // Switched on without a terminal that can take a card is no success.
  const count = enabled + "/" + terminals.length;
  if (s.payments_enabled && !enabled) setMetric("metricPayments", t("pay_no_terminal"), "warning", count);
  else setMetric("metricPayments", t(s.payments_enabled ? "pay_active" : "pay_inactive"), s.payments_enabled ? "success" : "muted", count);

  applyVenueLogo(String(s.venue_logo || "").trim());
  renderJobs(s);
  $("supportEmail").textContent = SUPPORT_EMAIL;
}

function showStoreIcon() {
  $("venueImg").hidden = true;
  $("venueIcon").hidden = false;
}

// One fetch per address however often the state is drawn; a newer
// address wins over a slow answer for an older one.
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

async function onQuickTest() {
  const current = page.state && page.state.printer;
  const result = await run("TestPrint", [], { okText: t("test_sent"), button: $("quickTest"), printer: current ? printerTitle(page.state, current) : "" });
  const s = page.state;
  if (result && result.ok && s && currentPrinterVirtual(s)) toast(t("virtual_test", { name: stripTcp(s.printer) }), "warning");
}

export function bindHome() {
  $("quickTest").addEventListener("click", onQuickTest);
  $("supportBtn").addEventListener("click", () => {
    call("OpenSupport").catch(() => {});
  });
}
