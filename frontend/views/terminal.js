// The terminal tab: the payments switch, the configured terminals as
// cards, and the three-step form that adds or edits one.
import { onSwitchState, render, run } from "../actions.js";
import { call } from "../bridge.js";
import { openConfirm } from "../dialogs.js";
import { $, button, el, itemCard, setButtonBusy, setButtonText, setDot, switchRow, syncList } from "../dom.js";
import { page } from "../store.js";
import {
  DEFAULT_CLI_ARGS, findProvider, loadProviders, needsOf, nextPayTerminalName, payModeLabel, payProviders, payTerminalList,
  providerName, terminalEndpoint, terminalTitle,
} from "../terminals.js";
import { hasText, t } from "../texts.js";
import { toast } from "../toasts.js";

// The form's mode: the chosen protocol ("" = none yet), editing a terminal
// (with its server id, 0 when it has none) or adding one more.
let selectedPayProvider = "";
let payEditing = false;
let editingTerminalId = 0;
let payAdding = false;
// The open card: its id, or "local-" and its position when it has none.
let payExpandedKey = "";

function isConnected() {
  return payTerminalList(page.state).length > 0;
}

// Choose, fill in, connect: the last step is current once the form has what
// the chosen provider needs.
function syncProgress() {
  const complete = selectedPayProvider && !missingDetail(selectedPayProvider, payFormValues());
  const stage = !selectedPayProvider ? 1 : complete ? 3 : 2;
  for (const step of $("payProgress").children) {
    const n = Number(step.dataset.step);
    step.classList.toggle("done", n < stage);
    step.classList.toggle("current", n === stage);
    if (n === stage) step.setAttribute("aria-current", "step");
    else step.removeAttribute("aria-current");
  }
}

function syncPayPanels() {
  const setup = payEditing || payAdding || !isConnected();
  $("paySetupPanel").hidden = !setup;
  $("payListPanel").hidden = setup;
  $("addTerminalBtn").hidden = setup;
  // Adding or editing can be left at either step.
  for (const id of ["payCancel", "payStep1Cancel"]) $(id).hidden = !(payEditing || payAdding);
  $("paySaveLabel").textContent = t(payEditing ? "pay_save_edit" : "pay_save");

  syncProgress();
  $("payStep1").hidden = Boolean(selectedPayProvider);
  $("payForm").hidden = !selectedPayProvider;
  const needs = needsOf(selectedPayProvider);
  for (const kind of ["file", "cli", "lan"]) {
    for (const node of document.querySelectorAll(".pay-" + kind)) node.hidden = needs !== kind;
  }
  $("paySelectedProtocol").textContent = t("pay_selected_protocol", { name: plainName(findProvider(selectedPayProvider)) || selectedPayProvider });
}

// The providers' own hints are Russian: the page's texts have the known
// providers' hints in every language, and a Russian one is shown only on a
// Russian page.
function providerHint(p) {
  const key = "provider_hint_" + p.id;
  if (hasText(key)) return t(key);
  return page.lang === "ru" ? p.hint_ru || "" : "";
}

// What a provider does, in a shop owner's words; its own name for the
// providers the page has no words for.
function plainName(p) {
  const key = "provider_plain_" + (p ? p.id : "");
  return p && hasText(key) ? t(key) : providerName(p);
}

function providerButtonView() {
  const b = el("button", "provider-btn");
  b.type = "button";
  const name = el("span", "provider-name");
  const hint = el("span", "provider-hint");
  b.append(name, hint);
  const view = { node: b, p: null };
  b.addEventListener("click", () => chooseProvider(view.p));
  view.update = (p) => {
    view.p = p;
    b.setAttribute("aria-pressed", String(p.id === selectedPayProvider));
    // In a shop owner's words, the technical name and the hint below.
    const plain = plainName(p);
    name.textContent = plain;
    hint.textContent = [plain !== providerName(p) ? providerName(p) : "", providerHint(p)].filter(Boolean).join(" · ");
  };
  return view;
}

function renderProviderButtons() {
  syncList($("payProviderList"), payProviders, (p) => p.id, providerButtonView);
}

function chooseProvider(p) {
  selectedPayProvider = p.id;
  showPayError("");
  if (!$("payAddress").value && p.default_port) $("payAddress").placeholder = "192.168.1.50:" + p.default_port;
  if (p.id === "cli" && !$("payCliArgs").value) $("payCliArgs").value = DEFAULT_CLI_ARGS;
  renderProviderButtons();
  syncPayPanels();
  $("payName").focus();
}

function payFormOpen() {
  return payEditing || payAdding || (!$("paySetupPanel").hidden && !$("payForm").hidden);
}

// Fills the form from values ("pay_*" members). Unless forced, an open
// form keeps what the user typed and only its panels follow the state.
function fillPayForm(values, force) {
  const s = page.state;
  const connected = isConnected();
  if (!payEditing && !payAdding) {
    // Idle: the list shows the state's protocol; once the last terminal is
    // gone, setting up starts again at step 1 (unless the user is at step 2).
    if (connected) selectedPayProvider = s.pay_provider || "";
    else if (!payFormOpen()) selectedPayProvider = "";
  }
  if (!force && payFormOpen()) {
    syncPayPanels();
    return;
  }
  // Adding starts at step 1; only an edit falls back to the state's protocol.
  if (payEditing) selectedPayProvider = selectedPayProvider || s.pay_provider || "";
  renderProviderButtons();
  const form = $("payForm");
  form.elements.payTransport.value = values.pay_transport === "usb" ? "usb" : "lan";
  $("payName").value = values.pay_name || (payAdding || !connected ? nextPayTerminalName(s) : "");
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

function lastPaymentFacts() {
  const last = page.state.last_payment;
  const results = { approved: "job_ok", declined: "job_fail" };
  return {
    id: last && last.operation_id ? last.operation_id : t("terminal_none"),
    result: last ? t(results[last.status] || "pay_unknown") : "—",
  };
}

// Runs a card switch without a redraw (which would close the card); on
// failure the switch flips back.
async function terminalSwitch(input, method, args) {
  input.disabled = true;
  const result = await run(method, args, { skipRender: true });
  input.disabled = false;
  if (result && result.ok !== false) renderTerminalCards();
  else input.checked = !input.checked;
}

function terminalBody(view) {
  const body = el("div", "item-body");
  const facts = el("dl", "facts");
  const active = switchRow("", "", true, (input) => terminalSwitch(input, "SetPaymentTerminalEnabled", [view.term.id || 0, input.checked]));
  const slip = switchRow("", "", true, (input) => {
    const term = view.term;
    terminalSwitch(input, "SavePaymentTerminal", [
      term.id || -1, term.provider || "", term.transport || "lan", term.address || "", term.terminal_id || "",
      term.exchange_dir || "", term.cli_path || "", term.cli_args || "", term.name || "", input.checked,
    ]);
  });
  const edit = button("", t("pay_edit"));
  edit.addEventListener("click", () => startEditing(view.term));
  const clear = button("btn-danger-outline", t("pay_clear"));
  clear.addEventListener("click", () => confirmClear(view.term));
  const actions = el("div", "actions");
  actions.append(edit, clear);
  body.append(facts, active, slip, actions);
  body.update = (term, mode, endpoint) => {
    const last = lastPaymentFacts();
    const rows = [];
    const add = (key, value) => rows.push(el("dt", "", t(key)), el("dd", "", value || "—"));
    if (term.name) add("terminal_name_fact", term.name);
    add("terminal_mode", mode);
    add("terminal_path", endpoint);
    if (term.terminal_id) add("terminal_id_fact", term.terminal_id);
    add("terminal_last", last.id);
    add("terminal_result", last.result);
    facts.replaceChildren(...rows);
    active.caption.textContent = t("pay_term_active");
    active.hintLine.textContent = t("pay_term_active_hint");
    active.hintLine.hidden = false;
    if (!active.input.disabled) active.input.checked = term.enabled !== false;
    slip.caption.textContent = t("pay_print_slip");
    slip.hintLine.textContent = t("pay_print_slip_hint");
    slip.hintLine.hidden = false;
    if (!slip.input.disabled) slip.input.checked = term.no_slip !== true;
    setButtonText(edit, t("pay_edit"));
    setButtonText(clear, t("pay_clear"));
  };
  return body;
}

// Why a terminal's light is what it is: an amber light always says why.
function terminalState(s, term) {
  if (term.enabled === false) return { dot: "grey", text: t("pay_term_off") };
  if (!s.payments_enabled) return { dot: "warning", text: t("pay_off_here") };
  if (!s.online) return { dot: "warning", text: t("pay_service_lost") };
  return { dot: "success", text: t("pay_term_ready") };
}

function terminalCardView() {
  const status = el("span", "item-status");
  const c = itemCard(status);
  const view = { node: c.card, term: null, key: "" };
  c.head.addEventListener("click", () => {
    payExpandedKey = payExpandedKey === view.key ? "" : view.key;
    renderTerminalCards();
  });
  view.update = (term, index) => {
    const s = page.state;
    view.term = term;
    view.key = terminalKey(term, index);
    const known = terminalState(s, term);
    setDot(c.dot, known.dot);
    status.textContent = known.text;
    const mode = payModeLabel("ecr:" + term.provider);
    const endpoint = terminalEndpoint(term);
    c.title.textContent = terminalTitle(term);
    c.sub.textContent = mode + " · " + endpoint;
    const body = c.setOpen(payExpandedKey === view.key, () => terminalBody(view));
    if (body) body.update(term, mode, endpoint);
  };
  return view;
}

function terminalKey(term, index) {
  return term.id ? String(term.id) : "local-" + index;
}

function renderTerminalCards() {
  syncList($("payListPanel"), payTerminalList(page.state), terminalKey, terminalCardView);
}

export function renderTerminal() {
  $("swPayments").checked = Boolean(page.state.payments_enabled);
  renderTerminalCards();
  fillPayForm(page.state, false);
}

function startEditing(term) {
  payEditing = true;
  payAdding = false;
  editingTerminalId = term.id || 0;
  selectedPayProvider = term.provider || "";
  fillPayForm(terminalValues(term), true);
}

function leaveForm() {
  showPayError("");
  payEditing = false;
  payAdding = false;
  selectedPayProvider = "";
  editingTerminalId = 0;
}

function confirmClear(term) {
  openConfirm({
    title: t("delete_terminal_title"),
    text: t("delete_terminal_confirm", { name: terminalTitle(term) }),
    okLabel: t("pay_clear"),
    danger: true,
    onConfirm: async (btn) => {
      const result = await run("ClearPaymentTerminal", [term.id || 0], { okText: t("pay_cleared"), button: btn });
      if (!result || result.ok === false) return;
      leaveForm();
      payExpandedKey = "";
      renderTerminalCards();
      fillPayForm(page.state, true);
    },
  });
}

function startAdding() {
  leaveForm();
  payAdding = true;
  fillPayForm({ pay_transport: "lan", pay_cli_args: DEFAULT_CLI_ARGS }, true);
}

function cancelPayForm() {
  leaveForm();
  fillPayForm(page.state, true);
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

// The field a protocol needs that is still empty, or null.
function missingDetail(provider, v) {
  const needs = needsOf(provider);
  if (needs === "file" && !v.exchangeDir) return $("payExchangeDir");
  if (needs === "cli" && !v.cliPath) return $("payCliPath");
  if (needs === "lan" && !v.address) return $("payAddress");
  return null;
}

// The form's own error, above its buttons; "" hides it.
function showPayError(text, field) {
  $("payFormError").textContent = text;
  $("payFormError").hidden = !text;
  for (const input of $("payForm").querySelectorAll("[aria-invalid]")) input.removeAttribute("aria-invalid");
  if (field) {
    field.setAttribute("aria-invalid", "true");
    field.focus();
  }
}

// What the form lacks for the chosen provider, said beside it; true when
// nothing is missing.
function payFormComplete(v) {
  if (!selectedPayProvider) {
    showPayError(t("pay_need_provider"));
    return false;
  }
  const missing = v ? missingDetail(selectedPayProvider, v) : null;
  showPayError(missing ? t("pay_need_address") : "", missing);
  return !missing;
}

async function onPaySave(ev) {
  ev.preventDefault();
  const v = payFormValues();
  if (!payFormComplete(v)) return;

  const list = payTerminalList(page.state);
  let id = 0;
  let printSlip = true;
  if (payEditing) {
    id = editingTerminalId > 0 ? editingTerminalId : -1;
    const edited = list.find((x) => editingTerminalId > 0 && x.id === editingTerminalId) || list[0];
    printSlip = !(edited && edited.no_slip);
  }
  // The answer is drawn only once it succeeded: a failed save leaves the
  // form exactly as the user left it.
  const result = await run("SavePaymentTerminal", [
    id, selectedPayProvider, v.transport, v.address, v.terminalId, v.exchangeDir, v.cliPath, v.cliArgs, v.name, printSlip,
  ], { okText: t(payEditing ? "pay_save_edit" : "pay_saved"), button: $("paySaveBtn"), skipRender: true });
  if (!result || result.ok === false) return;
  leaveForm();
  payExpandedKey = "";
  render(page.state);
  fillPayForm(page.state, true);
}

async function onPayTest() {
  if (!payFormComplete(null)) return;
  const v = payFormValues();
  await run("TestPaymentTerminal", [selectedPayProvider, v.transport, v.address, v.exchangeDir, v.cliPath], {
    button: $("payTestBtn"),
    skipRender: true,
    okText: t("pay_test_ok"),
    errorKeys: { unreachable: "pay_test_fail" },
  });
}

async function refreshTerminals() {
  const btn = $("terminalRefresh");
  if (page.busy) return;
  setButtonBusy(btn, true);
  try {
    await loadProviders();
    const s = await call("State");
    if (s && !page.busy) render(s);
  } catch (e) {
    toast(t("err_unknown"), "error");
  } finally {
    setButtonBusy(btn, false);
  }
}

export function bindTerminal() {
  $("payForm").addEventListener("input", () => {
    showPayError("");
    syncProgress();
  });
  // The tab's refresh reads the terminals and the providers again.
  $("terminalRefresh").addEventListener("click", refreshTerminals);
  $("swPayments").addEventListener("change", (ev) => onSwitchState(ev.target, "SetPaymentsEnabled", (s) => Boolean(s.payments_enabled)));
  $("addTerminalBtn").addEventListener("click", startAdding);
  for (const id of ["payCancel", "payStep1Cancel"]) $(id).addEventListener("click", cancelPayForm);
  $("payChangeProtocol").addEventListener("click", () => {
    selectedPayProvider = "";
    renderProviderButtons();
    syncPayPanels();
  });
  $("payForm").addEventListener("submit", onPaySave);
  $("payTestBtn").addEventListener("click", onPayTest);
}
