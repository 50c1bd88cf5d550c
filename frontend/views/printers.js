// The printers tab: the printing switch, the venue's printers as cards,
// every printer this computer reaches, and network printers by address.
// Cards and rows are kept by key and updated in place.
import { onSwitchState, run } from "../actions.js";
import { openConfirm } from "../dialogs.js";
import { $, button, dot, el, itemCard, setButtonText, setDot, switchRow, syncList } from "../dom.js";
import { formatTime, stripTcp } from "../format.js";
import {
  healthIssue, isNetwork, isVirtual, printerHardwareOk, printerNames, printerStatus, purposeLabel, venuePrinters, venuePrinterTitle,
} from "../printer-facts.js";
import { page } from "../store.js";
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
  const result = await run("TestPrinter", [name, use], { button: btn, okText: virtual ? undefined : t("test_sent") });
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
  const remove = button("btn-danger-outline", t("pay_clear"));
  remove.addEventListener("click", () => {
    const p = view.p;
    openConfirm({
      title: t("delete_printer_title"),
      text: t("delete_printer_confirm", { name: venuePrinterTitle(p) }),
      okLabel: t("pay_clear"),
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
    setButtonText(remove, t("pay_clear"));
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
    const name = venuePrinterTitle(p);
    c.head.title = p.system_name || "";
    const line = [purposeLabel(p.purpose)];
    if (p.system_name && p.system_name !== name && p.system_name !== p.name) line.push(p.system_name);
    line.push((p.paper_width || 80) + " мм");
    c.title.textContent = name;
    c.sub.textContent = line.join(" · ");
    const st = printerStatus(s, p);
    setDot(c.dot, st.dot);
    status.textContent = t(st.text);
    const body = c.setOpen(p.id > 0 && p.id === printerExpandedId, () => venuePrinterBody(view));
    if (body) body.update(s, p);
  };
  return view;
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
    text: t("remove_network_confirm", { name: stripTcp(name), uses: uses.map(venuePrinterTitle).join(", ") }),
    okLabel: t("remove_printer"),
    danger: true,
    onConfirm: remove,
  });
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
  // What the printer said about itself, shown only while it needs the cashier.
  const reason = el("div", "small printer-health");
  main.append(line, sub);
  const remove = button("btn-small btn-danger-outline", "");
  const view = { node: row, name: "" };
  remove.addEventListener("click", () => removeNetworkPrinter(view.name, remove));
  row.append(dotNode, main, remove);
  view.update = (name) => {
    const s = page.state;
    view.name = name;
    const virtual = isVirtual(s, name);
    const network = isNetwork(name);
    const issue = healthIssue(s, name);
    setDot(dotNode, issue ? issue.tone : !virtual && (network || s.online) ? "success" : virtual ? "warning" : "grey");
    label.textContent = stripTcp(name);
    label.title = name;
    const tagList = [];
    if (venuePrinters(s).some((p) => p.system_name === name)) tagList.push(el("span", "tag tag-success", t("printer_assigned")));
    if (virtual) tagList.push(el("span", "tag tag-warning", t("virtual_tag")));
    else if (network) tagList.push(el("span", "tag", t("network")));
    tags.replaceChildren(...tagList);
    sub.textContent = virtual ? t("printer_virtual_err") : network ? stripTcp(name) + " • " + t("network") : "local • " + t("conn_local_short");
    if (issue) {
      reason.className = "small printer-health tone-" + issue.tone;
      reason.textContent = t(issue.label);
      reason.title = issue.seen ? formatTime(issue.seen) : "";
      if (!reason.isConnected) main.append(reason);
    } else {
      reason.remove();
    }
    remove.hidden = !network;
    setButtonText(remove, t("remove_printer"));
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

export function renderPrinters() {
  const s = page.state;
  $("swPrinting").checked = Boolean(s.printing_enabled);
  renderVenuePrinters(s);
  renderPrinterRows(s);
}

async function onLanSubmit(ev) {
  ev.preventDefault();
  const address = $("lanAddr").value.trim();
  if (!address) {
    toast(t("lan_need_address"), "error");
    $("lanAddr").focus();
    return;
  }
  const result = await run("AddNetworkPrinter", [address], { button: $("lanAddBtn") });
  if (!result || result.ok === false) return;
  toast(t(result.detail === "already_added" ? "lan_exists" : "lan_added"), "success");
  $("lanAddr").value = "";
}

export function bindPrinters() {
  for (const id of ["printersRefresh", "printersRefresh2"]) $(id).addEventListener("click", () => run("RefreshPrinters", [], { button: $(id) }));
  $("swPrinting").addEventListener("change", (ev) => onSwitchState(ev.target, "SetPrintingEnabled", (s) => Boolean(s.printing_enabled)));
  $("addPrinterBtn").addEventListener("click", () => openPrinterForm(null));
  $("lanForm").addEventListener("submit", onLanSubmit);
}
