// What the State says about printers: the names, which are virtual or on
// the network, what a network printer last said about itself, and the
// status of a venue printer.
import { stripTcp } from "./format.js";
import { t } from "./texts.js";

// The printer names, the current printer first when it is not listed.
export function printerNames(s) {
  const names = Array.isArray(s && s.printers) ? s.printers.slice() : [];
  if (s && s.printer && !names.includes(s.printer)) names.unshift(s.printer);
  return names;
}

export function venuePrinters(s) {
  return Array.isArray(s && s.venue_printers) ? s.venue_printers : [];
}

export function isVirtual(s, name) {
  return Boolean(name) && Array.isArray(s && s.virtual_printers) && s.virtual_printers.includes(name);
}

export function isNetwork(name) {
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

// An offline agent has no fresh word from any printer: what a printer said
// before is stale then, and "offline" is the only thing worth saying.
export function healthIssue(s, name) {
  if (!s || !s.online) return null;
  const all = s.printer_health && typeof s.printer_health === "object" ? s.printer_health : {};
  const health = name && Object.prototype.hasOwnProperty.call(all, name) ? all[name] : null;
  const issue = health && Object.prototype.hasOwnProperty.call(HEALTH_ISSUES, health.state) ? HEALTH_ISSUES[health.state] : null;
  return issue ? Object.assign({ tone: issue.blocking ? "danger" : "warning", seen: health.seen }, issue) : null;
}

// "EPSON TM-T20III" from the maker and model a printer named, the maker
// left out when the model names it already; "" when neither is known.
export function modelName(maker, model) {
  const m = String(maker || "").trim();
  const d = String(model || "").trim();
  if (!d) return m;
  if (!m || d.toLowerCase().startsWith(m.toLowerCase())) return d;
  return m + " " + d;
}

// What the last Check of a network printer found: "EPSON TM-T20III · ready",
// "model unknown · Out of paper", or only "model unknown" when the printer
// did not answer; "" when it was never checked.
export function printerIdentity(s, name) {
  const all = s && s.printer_health && typeof s.printer_health === "object" ? s.printer_health : {};
  const health = name && Object.prototype.hasOwnProperty.call(all, name) ? all[name] : null;
  if (!health || !health.checked) return "";
  const parts = [modelName(health.maker, health.model) || t("model_unknown")];
  if (health.state === "ok") parts.push(t("health_ready"));
  else if (Object.prototype.hasOwnProperty.call(HEALTH_ISSUES, health.state)) parts.push(t(HEALTH_ISSUES[health.state].label));
  return parts.join(" · ");
}

// "Kitchen: out of paper" for every printer with an issue, the ones that
// stop printing first; the venue's name for a printer where it has one. A
// printer no longer listed or used by the venue (removed, replaced) is not
// mentioned, whatever it said last.
export function attentionLines(s) {
  const vps = venuePrinters(s);
  const inUse = new Set(printerNames(s).concat(vps.map((p) => p.system_name)));
  const lines = [];
  for (const name of Object.keys(s.printer_health || {})) {
    const issue = inUse.has(name) ? healthIssue(s, name) : null;
    if (!issue) continue;
    const vp = vps.find((p) => p.system_name === name && String(p.name || "").trim());
    const text = t("attention_line", { name: vp ? vp.name.trim() : stripTcp(name), problem: t(issue.problem) });
    lines.push({ text, blocking: issue.blocking });
  }
  return lines.sort((a, b) => Number(b.blocking) - Number(a.blocking));
}

// Status of a venue printer: offline first, then a missing queue, then
// what the printer said about itself, then virtual, off and ready.
export function printerStatus(s, p) {
  if (!s.online) return { key: "offline", text: "printer_offline", dot: "grey" };
  if (!printerNames(s).includes(p.system_name)) return { key: "missing", text: "printer_missing", dot: "warning" };
  const issue = healthIssue(s, p.system_name);
  if (issue) return { key: "health", text: issue.label, dot: issue.tone };
  if (isVirtual(s, p.system_name)) return { key: "warn", text: "printer_virtual_err", dot: "warning" };
  if (p.auto_print === false) return { key: "off", text: "printer_ready", dot: "grey" };
  return { key: "ready", text: "printer_ready", dot: "success" };
}

// A venue printer can be tested when the agent is online and its printer
// is a real, listed one.
export function printerHardwareOk(s, p) {
  return Boolean(s.online) && printerNames(s).includes(p.system_name) && !isVirtual(s, p.system_name);
}

export function purposeLabel(purpose) {
  return t(purpose === "kitchen" ? "purpose_kitchen" : purpose === "bar" ? "purpose_bar" : "purpose_receipt");
}

export function venuePrinterTitle(p) {
  return stripTcp(p.name || p.system_name || "—");
}
