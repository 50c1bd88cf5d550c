// The printer form dialog: assigns a printer to a venue role with a paper
// width, or changes the role and width of an assignment.
import { run } from "../actions.js";
import { closeModal, onDialogClose, openModal } from "../dialogs.js";
import { $, el } from "../dom.js";
import { stripTcp } from "../format.js";
import { printerModel, printerNames, venuePrinters } from "../printer-facts.js";
import { page } from "../store.js";
import { t } from "../texts.js";
import { toast } from "../toasts.js";

// The venue printer being edited (0: adding a new one).
let editingPrinterId = 0;

// p: the venue printer to edit, or null to add one.
export function openPrinterForm(p) {
  editingPrinterId = p ? p.id : 0;
  const select = $("printerSelect");
  const previous = select.value;
  const names = printerNames(page.state);
  // The printer of an assignment cannot change; one no longer listed is
  // still shown so the form says what it edits.
  if (p && p.system_name && !names.includes(p.system_name)) names.push(p.system_name);
  select.replaceChildren(...names.map((name) => {
    // "EPSON TM-T20III — 192.168.1.50:9100": the model where it is known.
    const model = printerModel(page.state, name);
    const option = el("option", "", model ? model + " — " + stripTcp(name) : stripTcp(name));
    option.value = name;
    return option;
  }));
  $("printerModalTitle").textContent = t(p ? "edit_printer" : "add_printer_title");
  $("printerSelectRow").hidden = Boolean(p);
  select.disabled = Boolean(p);
  const form = $("printerForm");
  if (p) {
    select.value = p.system_name;
    form.elements.purpose.value = ["receipt", "kitchen", "bar"].includes(p.purpose) ? p.purpose : "receipt";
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
    const p = venuePrinters(page.state).find((x) => x.id === editingPrinterId);
    result = await run("UpdateVenuePrinter", [editingPrinterId, purpose, width, p ? p.auto_print !== false : true], options);
  } else {
    const name = $("printerSelect").value;
    if (!name) {
      toast(t("printer_need_select"), "error");
      return;
    }
    result = await run("AddVenuePrinter", [name, purpose, width], options);
  }
  if (result && result.ok) closePrinterForm();
}

export function bindPrinterForm() {
  onDialogClose("printerModal", closePrinterForm);
  $("printerForm").addEventListener("submit", onPrinterSave);
}
