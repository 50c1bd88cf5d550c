// The printers tab: the printing switch, the venue's printers as cards,
// every printer this computer reaches, and network printers by address,
// each of which Check asks who it is. "Found on this network" lists the
// printers that announce raw printing on the local network, as the
// system's DNS-SD daemon knows them, each with an Add button until it is
// added; without a daemon there is no list and no error. Cards and rows are
// kept by key and updated in place.
import { errorText, onSwitchState, run } from "../actions.js";
import { call } from "../bridge.js";
import { openConfirm } from "../dialogs.js";
import { $, button, dot, el, itemCard, offerRow, setButtonText, setDot, switchRow, syncList } from "../dom.js";
import { formatTime, stripTcp } from "../format.js";
import { checkPrinters } from "../printer-checks.js";
import {
  healthOf, isNetwork, isVirtual, printerCondition, printerHardwareOk, printerIdentity, printerLabel, printerModel, printerNames, printerStatus,
  printerTitle, purposeLabel, venuePrinters, venuePrinterTitle,
} from "../printer-facts.js";
import { page } from "../store.js";
import { whenTabShown } from "../tabs.js";
import { t } from "../texts.js";
import { toast } from "../toasts.js";
import { openPrinterForm } from "./printer-form.js";

// The id of the open venue printer card (0: none).
let printerExpandedId = 0;

// Tests any printer; the purpose defaults to that of the venue printer
// using the name.
export async function testPrinter(name, btn, purpose) {
  const s = page.state;
  let use = purpose;
  if (!use) {
    const vp = venuePrinters(s).find((p) => p.system_name === name);
    use = (vp && vp.purpose) || "";
  }
  const virtual = isVirtual(s, name);
  const result = await run("TestPrinter", [name, use], { button: btn, okText: virtual ? undefined : t("test_sent"), printer: printerTitle(s, name) });
  if (result && result.ok && virtual) toast(t("virtual_test", { name: stripTcp(name) }), "warning");
}

function autoPrintKey(p) {
  return p.purpose === "kitchen" ? "kitchen_auto" : p.purpose === "bar" ? "bar_auto" : "auto_print";
}

// The open card's switch and buttons; view.p is always the current printer.
function venuePrinterBody(view) {
  const body = el("div", "item-body");
  const sw = switchRow("", "", true, async (input) => {
    const p = view.p;
    const result = await run("UpdateVenuePrinter", [p.id, p.purpose || "receipt", p.paper_width || 80, input.checked]);
    if (!result || result.ok === false) input.checked = view.p.auto_print !== false;
  });
  const test = button("", t("test_short"), "print");
  test.addEventListener("click", () => testPrinter(view.p.system_name, test, view.p.purpose));
  const edit = button("", t("edit"));
  edit.addEventListener("click", () => openPrinterForm(view.p));
  // Says what goes: the assignment, not the printer.
  const remove = button("btn-danger-outline", t("unassign_printer"));
  remove.addEventListener("click", () => {
    const p = view.p;
    openConfirm({
      title: t("unassign_printer_title"),
      text: t("unassign_printer_confirm", { name: venuePrinterTitle(page.state, p) }),
      okLabel: t("unassign_printer"),
      danger: true,
      onConfirm: (btn) => run("RemoveVenuePrinter", [p.id], { okText: t("saved"), button: btn }),
    });
  });
  const actions = el("div", "actions");
  actions.append(test, edit, remove);
  body.append(sw, actions);
  body.update = (s, p) => {
    sw.caption.textContent = t(autoPrintKey(p));
    sw.input.checked = p.auto_print !== false;
    setButtonText(test, t("test_short"));
    test.disabled = !printerHardwareOk(s, p) || test.classList.contains("loading");
    setButtonText(edit, t("edit"));
    setButtonText(remove, t("unassign_printer"));
  };
  return body;
}

function venuePrinterView() {
  const status = el("span", "item-status");
  const c = itemCard(status);
  const view = { node: c.card, p: null };
  c.head.addEventListener("click", () => {
    if (!(view.p.id > 0)) return;
    printerExpandedId = printerExpandedId === view.p.id ? 0 : view.p.id;
    renderVenuePrinters(page.state);
  });
  view.update = (p) => {
    const s = page.state;
    view.p = p;
    // Titled by the venue's name or the printer's model; the address once,
    // below, when the title is not the address already.
    const name = venuePrinterTitle(s, p);
    const address = stripTcp(p.system_name);
    c.head.title = p.system_name || "";
    const line = [purposeLabel(p.purpose)];
    if (address && address !== name) line.push(address);
    line.push(t("paper_mm", { width: p.paper_width || 80 }));
    c.title.textContent = name;
    c.sub.textContent = line.join(" · ");
    const st = printerStatus(s, p);
    setDot(c.dot, st.dot);
    status.textContent = st.text;
    const body = c.setOpen(p.id > 0 && p.id === printerExpandedId, () => venuePrinterBody(view));
    if (body) body.update(s, p);
  };
  return view;
}

// Shows the venue printer's card open, with its test button in view.
export function openVenuePrinter(id) {
  printerExpandedId = id;
  renderVenuePrinters(page.state);
  requestAnimationFrame(() => {
    const card = $("venuePrinterList").querySelector(".item-body .btn");
    if (card) card.focus();
  });
}

function renderVenuePrinters(s) {
  const vps = venuePrinters(s);
  if (!vps.some((p) => p.id === printerExpandedId)) printerExpandedId = 0;
  syncList($("venuePrinterList"), vps, (p, i) => (p.id > 0 ? "vp" + p.id : "new" + i), venuePrinterView);
  $("noAssigned").hidden = vps.length > 0;
}

// Removing a network printer that the venue prints on asks first.
function removeNetworkPrinter(name, btn) {
  const remove = (b) => run("RemoveNetworkPrinter", [stripTcp(name)], { button: b });
  const uses = venuePrinters(page.state).filter((p) => p.system_name === name);
  if (!uses.length) return remove(btn);
  openConfirm({
    title: t("remove_network_title"),
    text: t("remove_network_confirm", { name: stripTcp(name), uses: uses.map((p) => venuePrinterTitle(page.state, p)).join(", ") }),
    okLabel: t("delete_from_computer"),
    danger: true,
    onConfirm: remove,
  });
}

// Asks the printer at a network address who it is and whether it is ready;
// the answer comes back in the State's printer health. Only this connects
// to a printer that was merely added.
const CHECK_ERRORS = { unreachable: "err_printer_unreachable" };

export function checkPrinter(address, btn, quiet = false) {
  return run("CheckNetworkPrinter", [stripTcp(address)], { button: btn, errorKeys: CHECK_ERRORS, quiet });
}

function printerRowView() {
  const row = el("li", "printer-row");
  const dotNode = dot("grey");
  const main = el("div", "printer-main");
  const line = el("div", "printer-line");
  const label = el("span", "printer-name");
  const tags = el("span", "printer-tags");
  line.append(label, tags);
  const sub = el("div", "muted small");
  // What is known of the printer's state, and how old that is.
  const condition = el("div", "small printer-health");
  // Who the printer said it is, once checked.
  const identity = el("div", "small printer-identity");
  main.append(line, identity, sub, condition);
  const check = button("btn-small", "", "circle-question");
  const remove = button("btn-small btn-danger-outline", "");
  const view = { node: row, name: "" };
  check.addEventListener("click", () => checkPrinter(view.name, check));
  remove.addEventListener("click", () => removeNetworkPrinter(view.name, remove));
  row.append(dotNode, main, check, remove);
  view.update = (name) => {
    const s = page.state;
    view.name = name;
    const virtual = isVirtual(s, name);
    const network = isNetwork(name);
    const known = printerCondition(s, name);
    setDot(dotNode, known.dot);
    // The model when the printer named one, the address once below it.
    const title = printerLabel(s, name);
    label.textContent = title;
    label.title = name;
    const tagList = [];
    if (venuePrinters(s).some((p) => p.system_name === name)) tagList.push(el("span", "tag tag-success", t("printer_assigned")));
    if (virtual) tagList.push(el("span", "tag tag-warning", t("virtual_tag")));
    tags.replaceChildren(...tagList);
    const where = network ? [title !== stripTcp(name) ? stripTcp(name) : "", t("network")] : ["local", t("conn_local_short")];
    sub.textContent = where.filter(Boolean).join(" • ");
    condition.className = "small printer-health tone-" + (known.dot === "grey" ? "muted" : known.dot);
    condition.textContent = known.text;
    const health = healthOf(s, name);
    condition.title = health && health.seen ? formatTime(health.seen) : "";
    // The title names the model and the line below the state: only a
    // printer that named no model says so here.
    const who = network && !printerModel(s, name) ? printerIdentity(s, name) : "";
    identity.textContent = who;
    identity.hidden = !who;
    check.hidden = !network;
    setButtonText(check, t("check_printer"));
    check.setAttribute("aria-label", t("check_printer_named", { name: stripTcp(name) }));
    remove.hidden = !network;
    setButtonText(remove, t("delete_from_computer"));
  };
  return view;
}

function renderPrinterRows(s) {
  const names = printerNames(s);
  $("printerCount").textContent = String(names.length);
  syncList($("printerRows"), names, (name) => name, printerRowView);
  $("noPrinters").hidden = names.length > 0;

  const virtualUsed = venuePrinters(s).find((p) => isVirtual(s, p.system_name));
  $("virtualWarn").hidden = !virtualUsed;
  $("virtualWarnText").textContent = virtualUsed ? t("virtual_warn", { name: stripTcp(virtualUsed.system_name) }) : "";
}

// Asked again when the printers tab is opened after this long.
const FRESH_MS = 30000;

// The entries the daemon announced; null until asked, or when asking failed.
let found = null;
let askedAt = 0;
let asking = false;

async function askFound() {
  if (asking) return;
  asking = true;
  askedAt = Date.now();
  try {
    const answer = await call("FindNetworkPrinters");
    found = answer && answer.ok && Array.isArray(answer.printers) ? answer.printers : null;
  } catch (e) {
    found = null;
  } finally {
    asking = false;
  }
  if (page.state) renderFoundPrinters(page.state);
}

function isAdded(s, entry) {
  return Boolean(entry.added) || printerNames(s).includes("tcp://" + stripTcp(entry.address));
}

function foundRowView() {
  const { node, name, sub, action: add } = offerRow("plus");
  const tag = el("span", "tag tag-success");
  add.before(tag);
  const view = { node, entry: null };
  add.addEventListener("click", async () => {
    const result = await run("AddNetworkPrinter", [view.entry.address], { button: add });
    if (result && result.ok) toast(t(result.detail === "already_added" ? "lan_exists" : "lan_added"), "success");
  });
  view.update = (entry) => {
    view.entry = entry;
    const title = entry.name || entry.address;
    name.textContent = title;
    sub.textContent = [entry.address, entry.host].filter(Boolean).join(" · ");
    const added = isAdded(page.state, entry);
    add.hidden = added;
    setButtonText(add, t("add"));
    add.setAttribute("aria-label", t("add_named", { name: title }));
    tag.hidden = !added;
    tag.textContent = t("found_added");
  };
  return view;
}

// An empty list says nothing: no daemon runs, or no printer announces itself.
function renderFoundPrinters(s) {
  if (!askedAt && s.paired) askFound();
  const shown = Array.isArray(found) && found.length > 0;
  $("foundBlock").hidden = !shown;
  if (shown) syncList($("foundRows"), found, (entry) => entry.address, foundRowView);
}

function bindFoundPrinters() {
  $("tabBtnPrinters").addEventListener("click", () => {
    if (Date.now() - askedAt > FRESH_MS) askFound();
  });
  $("printersRefresh").addEventListener("click", askFound);
}

// Whether the service answers says nothing about the printers: said once
// here, the printers keep what they said themselves.
function renderServiceNote(s) {
  const lost = serviceLostText(s);
  $("printersServiceNote").hidden = !lost;
  $("printersServiceText").textContent = lost;
}

// That the service does not answer, and whether the printers print
// without it; "" while it answers or is still starting.
export function serviceLostText(s) {
  if (s.online || (s.running && !s.error)) return "";
  const works = printerNames(s).some((name) => printerCondition(s, name).prints);
  return t(works ? "service_unreachable_printing" : "service_unreachable");
}

export function renderPrinters() {
  const s = page.state;
  $("swPrinting").checked = Boolean(s.printing_enabled);
  renderServiceNote(s);
  renderVenuePrinters(s);
  renderPrinterRows(s);
  renderFoundPrinters(s);
}

// The address field's own error, below it; "" hides it.
function showLanError(text) {
  $("lanError").textContent = text;
  $("lanError").hidden = !text;
  if (text) $("lanAddr").setAttribute("aria-invalid", "true");
  else $("lanAddr").removeAttribute("aria-invalid");
}

// The address that was typed, or nothing after saying that one is needed.
function typedAddress() {
  const address = $("lanAddr").value.trim();
  showLanError(address ? "" : t("lan_need_address"));
  if (!address) $("lanAddr").focus();
  return address;
}

async function onLanSubmit(ev) {
  ev.preventDefault();
  const address = typedAddress();
  if (!address) return;
  const result = await run("AddNetworkPrinter", [address], { button: $("lanAddBtn"), quiet: true });
  if (result && result.ok === false) showLanError(errorText(result));
  if (!result || result.ok === false) return;
  toast(t(result.detail === "already_added" ? "lan_exists" : "lan_added"), "success");
  $("lanAddr").value = "";
  $("lanCheckResult").textContent = "";
}

// The Check beside the address field: who answers there, before adding.
async function onLanCheck() {
  const address = typedAddress();
  const out = $("lanCheckResult");
  if (!address) return;
  out.textContent = "";
  const result = await checkPrinter(address, $("lanCheckBtn"), true);
  if (result && result.ok) out.textContent = printerIdentity(page.state, result.detail) || t("model_unknown");
  else if (result) showLanError(errorText(result, CHECK_ERRORS));
}

// With no printer to choose from, the form would open on an empty list:
// say how to add one instead, and go to the address field.
function onAssign() {
  const none = printerNames(page.state).length === 0;
  $("assignHelp").hidden = !none;
  if (!none) {
    openPrinterForm(null);
    return;
  }
  $("lanAddr").focus();
}

export function bindPrinters() {
  // The tab's refresh asks the service for the list and each network
  // printer how it is; opening the tab asks the printers too.
  $("printersRefresh").addEventListener("click", async () => {
    await run("RefreshPrinters", [], { button: $("printersRefresh") });
    checkPrinters(true);
  });
  whenTabShown("printers", () => checkPrinters(false));
  $("swPrinting").addEventListener("change", (ev) => onSwitchState(ev.target, "SetPrintingEnabled", (s) => Boolean(s.printing_enabled)));
  $("addPrinterBtn").addEventListener("click", onAssign);
  $("lanForm").addEventListener("submit", onLanSubmit);
  $("lanAddr").addEventListener("input", () => showLanError(""));
  $("lanCheckBtn").addEventListener("click", onLanCheck);
  bindFoundPrinters();
}
