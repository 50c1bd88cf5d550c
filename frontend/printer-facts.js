// What the State says about printers: the names, which are virtual or on
// the network, what a network printer last said about itself and how long
// ago, what each is called, and the status of a venue printer.
import { stripTcp } from "./format.js";
import { page } from "./store.js";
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

// What a network printer said about itself when it was last asked. Only the
// conditions a cashier has to act on are listed here; "ok" is ready and
// "unknown" says nothing.
const HEALTH_ISSUES = {
  "paper-end": { label: "health_paper_end", problem: "attention_paper_end", blocking: true },
  "cover-open": { label: "health_cover_open", problem: "attention_cover_open", blocking: true },
  error: { label: "health_error", problem: "attention_error", blocking: true },
  "near-end": { label: "health_near_end", problem: "attention_near_end", blocking: false },
};

// An answer older than this says how the printer was, not how it is: it is
// shown with its age and never as a green light.
const FRESH_MS = 5 * 60 * 1000;

// What a printer said when it was last asked; null when it never was.
export function healthOf(s, name) {
  const all = s && s.printer_health && typeof s.printer_health === "object" ? s.printer_health : {};
  return name && Object.prototype.hasOwnProperty.call(all, name) ? all[name] : null;
}

function ageMs(seen) {
  const ms = Date.parse(seen);
  return Number.isNaN(ms) ? Infinity : Math.max(0, Date.now() - ms);
}

// "12 min ago", "3 h ago", "over a day ago".
function ageText(ms) {
  const minutes = Math.floor(ms / 60000);
  if (minutes < 60) return t("age_minutes", { n: Math.max(1, minutes) });
  if (minutes < 24 * 60) return t("age_hours", { n: Math.floor(minutes / 60) });
  return t("age_long");
}

// A condition that stops or soon stops printing, as its last answer told,
// however old; null when there is none.
function healthIssue(s, name) {
  const health = healthOf(s, name);
  const issue = health && !health.unreachable && Object.prototype.hasOwnProperty.call(HEALTH_ISSUES, health.state) ? HEALTH_ISSUES[health.state] : null;
  return issue ? Object.assign({ tone: issue.blocking ? "danger" : "warning" }, issue) : null;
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

// The model a network printer named: from its last check, else as the
// agent kept it from an earlier one; "" when it never said.
export function printerModel(s, name) {
  const health = healthOf(s, name);
  const fromCheck = health && health.checked ? modelName(health.maker, health.model) : "";
  const kept = s && s.printer_models && typeof s.printer_models === "object" && name ? s.printer_models[name] : null;
  return fromCheck || (kept && typeof kept === "object" ? modelName(kept.maker, kept.model) : "");
}

// What a printer is called on screen: its model when it named one, else its
// name without "tcp://".
export function printerLabel(s, name) {
  return printerModel(s, name) || stripTcp(name);
}

// The name the venue gave a printer; "" when it gave none, or only repeated
// the printer's address (the service does that for printers added here).
function venueName(p) {
  const name = String(p.name || "").trim();
  return name === p.system_name || name === stripTcp(p.system_name) ? "" : name;
}

// What a printer is called where the venue may have named it: the venue's
// name for it, else its model or address.
export function printerTitle(s, name) {
  const vp = venuePrinters(s).find((p) => p.system_name === name && venueName(p));
  return vp ? venueName(vp) : printerLabel(s, name);
}

// What the last Check of a network printer found: "EPSON TM-T20III · ready",
// "model unknown · Out of paper", or only "model unknown" when the printer
// did not answer; "" when it was never checked.
export function printerIdentity(s, name) {
  const health = healthOf(s, name);
  if (!health || !health.checked) return "";
  const parts = [modelName(health.maker, health.model) || t("model_unknown")];
  if (health.state === "ok") parts.push(t("health_ready"));
  else if (Object.prototype.hasOwnProperty.call(HEALTH_ISSUES, health.state)) parts.push(t(HEALTH_ISSUES[health.state].label));
  return parts.join(" · ");
}

// What is known of a printer's state, from evidence only: its last answer
// (with its age once that is old), that it is being asked now, or that
// nothing is known. Green only for a recent "ready"; prints tells whether a
// recent answer says it prints. Whether the service is reachable does not
// change what the printer said.
export function printerCondition(s, name) {
  if (isVirtual(s, name)) return { key: "virtual", text: t("printer_virtual_err"), dot: "warning" };
  if (!isNetwork(name)) return { key: "local", text: t("printer_no_status"), dot: "grey" };
  if (page.checking.has(name)) return { key: "checking", text: t("printer_checking"), dot: "grey" };
  const health = healthOf(s, name);
  if (!health) return { key: "unknown", text: t("printer_not_checked"), dot: "grey" };
  const age = ageMs(health.seen);
  const old = age > FRESH_MS;
  const issue = healthIssue(s, name);
  let found;
  if (health.unreachable) found = { key: "unreachable", label: "printer_unreachable", dot: "danger" };
  else if (issue) found = { key: "health", label: issue.label, dot: issue.tone, blocking: issue.blocking };
  else if (health.state === "ok") found = { key: "ready", label: "printer_ready", dot: old ? "grey" : "success" };
  else found = { key: "silent", label: "printer_no_status", dot: "grey" };
  // It prints, as far as a recent answer tells: ready, or only running low.
  const prints = !old && (found.key === "ready" || (found.key === "health" && !found.blocking));
  return { key: found.key, text: t(found.label) + (old ? " · " + ageText(age) : ""), dot: found.dot, blocking: Boolean(found.blocking), prints };
}

// "Kitchen: out of paper" for every printer with an issue, the ones that
// stop printing first; the venue's name for a printer where it has one, else
// its model or address. A printer no longer listed or used by the venue
// (removed, replaced) is not mentioned, whatever it said last.
export function attentionLines(s) {
  const vps = venuePrinters(s);
  const inUse = new Set(printerNames(s).concat(vps.map((p) => p.system_name)));
  const lines = [];
  for (const name of Object.keys(s.printer_health || {})) {
    const issue = inUse.has(name) ? healthIssue(s, name) : null;
    if (!issue) continue;
    const text = t("attention_line", { name: printerTitle(s, name), problem: t(issue.problem) });
    lines.push({ text, blocking: issue.blocking });
  }
  return lines.sort((a, b) => Number(b.blocking) - Number(a.blocking));
}

// Status of a venue printer: a missing queue first, then what is known of
// the printer itself; one that does not print on its own says so.
export function printerStatus(s, p) {
  if (!printerNames(s).includes(p.system_name)) return { key: "missing", text: t("printer_missing"), dot: "warning" };
  const c = printerCondition(s, p.system_name);
  if (p.auto_print !== false || c.key === "virtual") return c;
  return Object.assign({}, c, { text: c.text + " · " + t("auto_print_off"), dot: c.dot === "success" ? "grey" : c.dot });
}

// A venue printer can be tested when its printer is a real, listed one:
// test prints go straight to the printer, with or without the service.
export function printerHardwareOk(s, p) {
  return printerNames(s).includes(p.system_name) && !isVirtual(s, p.system_name);
}

export function purposeLabel(purpose) {
  return t(purpose === "kitchen" ? "purpose_kitchen" : purpose === "bar" ? "purpose_bar" : "purpose_receipt");
}

// A venue printer's title: the venue's name for it, else the printer's model,
// else its address.
export function venuePrinterTitle(s, p) {
  return venueName(p) || printerLabel(s, p.system_name) || "—";
}
