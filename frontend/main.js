// The agent's window: draws the application service's State and calls its
// commands through the bridge object that the shell's runtime.js installs
// (or preview-mock.js in preview). Plain ES modules without a build step;
// the same files run in the desktop web view and in ordinary browsers, so
// nothing newer than Chromium 102 is used.
import { setRenderer } from "./actions.js";
import { bridge, call, eventData } from "./bridge.js";
import { bindDialogs } from "./dialogs.js";
import { $, setIcon } from "./dom.js";
import { render, renderBanner, showUnreachable } from "./shell.js";
import { page } from "./store.js";
import { bindTabs, showTab } from "./tabs.js";
import { loadProviders } from "./terminals.js";
import { applyTexts } from "./texts.js";
import { bindUpdatePanel, renderUpdateBanner } from "./update-panel.js";
import { bindAbout, renderAbout } from "./views/about.js";
import { bindAttachedPrinters } from "./views/attached-printers.js";
import { bindHome } from "./views/home.js";
import { bindJobs } from "./views/jobs.js";
import { bindPairing } from "./views/pairing.js";
import { bindPrinterForm } from "./views/printer-form.js";
import { bindPrinters } from "./views/printers.js";
import { bindSettings } from "./views/settings.js";
import { bindTerminal } from "./views/terminal.js";

const REFRESH_MS = 10000;
// Until the agent first answers, it is asked again after these pauses.
const FIRST_RETRY_MS = 1000;
const MAX_RETRY_MS = 5000;

// The periodic refresh: not while an action runs or the window is hidden.
async function refresh() {
  if (page.busy || document.visibilityState === "hidden") return;
  try {
    const s = await call("State");
    if (!page.busy && s) render(s);
  } catch (e) {
    // Said in the warning strip; the next refresh tries again.
    page.unreachable = true;
    renderBanner();
  }
}

// Keeps asking until the agent answers, then draws the page.
async function retryFirstState(delay) {
  if (page.state) return;
  try {
    const s = await call("State");
    if (s && typeof s === "object") {
      if (!page.state) render(s);
      return;
    }
  } catch (e) {
    // Still not answering.
  }
  setTimeout(() => retryFirstState(Math.min(delay * 2, MAX_RETRY_MS)), delay);
}

// While an action runs only the update panel and the About facts follow
// events; the action's own answer redraws the rest.
function onStateEvent(ev) {
  const s = eventData(ev);
  if (!s || typeof s !== "object") return;
  if (!page.busy) {
    render(s);
    return;
  }
  page.state = s;
  if (s.update_busy || s.update_ready) renderUpdateBanner();
  renderAbout();
}

function onNavigateEvent(ev) {
  const data = eventData(ev);
  const tab = data && typeof data === "object" ? data.tab : data;
  if (typeof tab === "string") showTab(tab);
}

function onStaleAddress() {
  page.staleAddress = true;
  renderBanner();
}

function bind() {
  bindTabs();
  bindDialogs();
  bindPairing();
  bindHome();
  bindJobs();
  bindPrinters();
  bindAttachedPrinters();
  bindPrinterForm();
  bindTerminal();
  bindSettings();
  bindAbout();
  bindUpdatePanel();
  document.addEventListener("visibilitychange", () => refresh());
}

// The drawn page goes on screen before the spinner goes: the spinner is
// hidden in the task after the frame that lays out and paints the page.
function showPage() {
  $("appRoot").hidden = false;
  requestAnimationFrame(() => setTimeout(() => {
    $("bootSplash").hidden = true;
    // For measurements from outside: when the first state went on screen.
    performance.mark("first-state-drawn");
  }));
}

async function start() {
  if (!bridge()) {
    setTimeout(start, 30);
    return;
  }
  setRenderer(render);
  // The icons of the messages about an agent that stopped answering are
  // loaded now, while it answers: later they could not be. As images, which
  // every shell's scheme serves (the desktop's refuses fetch).
  for (const name of ["triangle-exclamation", "plug"]) new Image().src = "icons/" + name + ".svg";
  for (const node of document.querySelectorAll("[data-icon]")) setIcon(node, node.dataset.icon);
  for (const node of document.querySelectorAll(".ico")) node.setAttribute("aria-hidden", "true");
  applyTexts();
  bind();
  showTab("home");
  bridge().on("state", onStateEvent);
  bridge().on("navigate", onNavigateEvent);
  bridge().on("stale_address", onStaleAddress);
  try {
    // Both questions go out at once (index.html asks them before the
    // modules have loaded, when it can); the state is drawn once the
    // providers are known, so the terminal tab names them from the start.
    const early = window.vvEarlyAnswers || {};
    delete window.vvEarlyAnswers;
    const providers = loadProviders(early.providers);
    const first = (early.state || call("State")).catch(() => null);
    await providers;
    const s = await first;
    if (s && !page.busy) render(s);
  } finally {
    if (!page.state) {
      showUnreachable();
      setTimeout(() => retryFirstState(FIRST_RETRY_MS), FIRST_RETRY_MS);
    }
    showPage();
    setInterval(refresh, REFRESH_MS);
  }
}

start();
