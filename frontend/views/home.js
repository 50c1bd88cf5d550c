// The dashboard: the agent's status, four key figures, the recent jobs, a
// test print and the support row.
import { run } from "../actions.js";
import { call } from "../bridge.js";
import { SUPPORT_EMAIL } from "../build-settings.js";
import { $, setIcon } from "../dom.js";
import { stripTcp } from "../format.js";
import { attentionLines, healthIssue, isVirtual, venuePrinters } from "../printer-facts.js";
import { page } from "../store.js";
import { payTerminalList } from "../terminals.js";
import { t } from "../texts.js";
import { toast } from "../toasts.js";
import { renderJobs } from "./jobs.js";

let venueLogoAppliedURL = "";
let venueLogoInFlight = "";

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

function renderPrintersMetric(s) {
  const vps = venuePrinters(s);
  const active = vps.filter((p) => p.auto_print !== false).length;
  const stopped = vps.some((p) => (healthIssue(s, p.system_name) || {}).blocking);
  const count = active + "/" + vps.length;
  if (!vps.length) setMetric("metricPrinters", t("printers_none"), "muted", "0/0");
  else if (stopped) setMetric("metricPrinters", t("agent_warn"), "danger", count);
  else setMetric("metricPrinters", t(active ? "metric_ready" : "metric_not_ready"), active ? "success" : "warning", count);
}

export function renderDashboard() {
  const s = page.state;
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
  renderPrintersMetric(s);

  const terminals = payTerminalList(s);
  const enabled = terminals.filter((x) => x.enabled !== false).length;
  setMetric("metricPayments", t(s.payments_enabled ? "pay_active" : "pay_inactive"), s.payments_enabled ? "success" : "muted", enabled + "/" + terminals.length);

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
  const result = await run("TestPrint", [], { okText: t("test_sent"), button: $("quickTest") });
  const s = page.state;
  if (result && result.ok && s && currentPrinterVirtual(s)) toast(t("virtual_test", { name: stripTcp(s.printer) }), "warning");
}

export function bindHome() {
  $("quickTest").addEventListener("click", onQuickTest);
  $("supportBtn").addEventListener("click", () => {
    call("OpenSupport").catch(() => {});
  });
}
