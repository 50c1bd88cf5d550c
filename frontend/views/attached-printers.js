// "Printers plugged into this computer": printers on a USB, serial or
// parallel port that have no print queue yet, each with a Set up button.
// The agent answers at once with what its last device discovery found and
// starts the next one, so the page asks every second while the
// printers tab is in view, and never while it is not: a printer plugged in
// appears without a Refresh. Where this user may not add printers the card
// says so with the administrator's commands, one a line, to copy; the page
// never asks for a password.
import { errorInfo, run, toastFailure } from "../actions.js";
import { call } from "../bridge.js";
import { $, el, offerRow, setButtonText, syncList } from "../dom.js";
import { printerIdentity } from "../printer-facts.js";
import { page } from "../store.js";
import { isTabShown, whenTabShown } from "../tabs.js";
import { t } from "../texts.js";
import { details } from "../toasts.js";
import { testPrinter } from "./printers.js";

// A discovery takes the agent up to three seconds, and the one under way
// when a printer is plugged in may have missed it: asked this often, the
// printer shows within ten seconds. An answer costs the agent nothing.
const ASK_EVERY_MS = 1000;

// The agent's last answer ({ok, printers} or {error, detail}); null before.
let answer = null;
// The commands a refused set-up gave (for that device), one a line; "" when none.
let refusedCommands = "";
// The queue set up from this card, offered a test print; "" when none.
let setUpQueue = "";
let asking = false;
let timer = 0;

function watching() {
  return Boolean(page.state && page.state.paired) && isTabShown("printers") && document.visibilityState !== "hidden";
}

// Asks now, and again every second for as long as the tab is in view.
async function keepAsking() {
  clearTimeout(timer);
  timer = 0;
  if (asking || !watching()) return;
  asking = true;
  try {
    const got = await call("AttachedPrinters");
    answer = got && typeof got === "object" ? got : null;
  } catch (e) {
    // The agent is not answering: said by the page's banner.
  } finally {
    asking = false;
  }
  if (page.state) renderAttachedPrinters(page.state);
  if (watching() && !timer) timer = setTimeout(keepAsking, ASK_EVERY_MS);
}

async function setUp(entry, btn) {
  const result = await run("SetupPrinter", [entry.uri, ""], { button: btn, quiet: true });
  if (!result) return;
  if (result.ok) {
    setUpQueue = result.detail || "";
    refusedCommands = "";
    if (answer && Array.isArray(answer.printers)) answer.printers = answer.printers.filter((p) => p.uri !== entry.uri);
  } else if (result.error === "not_allowed") {
    refusedCommands = result.detail || "";
  } else {
    toastFailure(result);
  }
  renderAttachedPrinters(page.state);
}

function attachedRowView() {
  const { node, name, sub, action: add } = offerRow("plus");
  const view = { node, entry: null };
  add.addEventListener("click", () => setUp(view.entry, add));
  view.update = (entry) => {
    view.entry = entry;
    name.textContent = entry.name || entry.uri;
    sub.textContent = entry.uri;
    setButtonText(add, t("setup_printer"));
    add.setAttribute("aria-label", t("setup_printer_named", { name: entry.name || entry.uri }));
  };
  return view;
}

// What the lines below the problem were last drawn from. The card is drawn
// every second: rebuilt only when this changes, a selected command stays
// selected and an opened Details stays open.
let problemDrawn = "";

// What stops this card from working: this user may not add printers (the
// administrator's commands, each a line of its own), or discovery failed.
function renderProblem() {
  const commands = refusedCommands || (answer && answer.error === "not_allowed" ? answer.detail || "" : "");
  const failure = !commands && answer && answer.ok === false ? errorInfo(answer) : null;
  const text = commands ? t("err_not_allowed") : failure ? failure.text : "";
  const detail = failure ? failure.detail : "";
  const drawn = JSON.stringify([text, commands, detail]);
  if (drawn !== problemDrawn) {
    problemDrawn = drawn;
    let lines = [];
    if (commands) lines = commands.split("\n").filter((line) => line.trim()).map((line) => el("code", "command", line));
    else if (detail) lines = [details(detail)];
    $("attachedCommands").replaceChildren(...lines);
  }
  $("attachedProblemText").textContent = text;
  $("attachedProblem").hidden = !text;
  return Boolean(text);
}

function renderSetUp(s) {
  const shown = Boolean(setUpQueue);
  $("attachedDone").hidden = !shown;
  $("attachedDoneText").textContent = shown ? t("printer_set_up", { name: setUpQueue }) : "";
  $("attachedDoneCheck").textContent = shown ? printerIdentity(s, setUpQueue) : "";
  return shown;
}

export function renderAttachedPrinters(s) {
  const found = answer && answer.ok && Array.isArray(answer.printers) ? answer.printers : [];
  syncList($("attachedRows"), found, (entry) => entry.uri, attachedRowView);
  const problem = renderProblem();
  const done = renderSetUp(s);
  $("attachedCard").hidden = !(found.length || problem || done);
}

export function bindAttachedPrinters() {
  whenTabShown("printers", () => {
    // What the last visit set up or was refused belongs to that visit.
    setUpQueue = "";
    refusedCommands = "";
    keepAsking();
  });
  document.addEventListener("visibilitychange", keepAsking);
  $("attachedTestBtn").addEventListener("click", () => testPrinter(setUpQueue, $("attachedTestBtn")));
}
