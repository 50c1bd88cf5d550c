// Draws a whole State: language, theme, the warning strip, and either the
// pairing screen or the paired tabs.
import { $ } from "./dom.js";
import { LANGS, page } from "./store.js";
import { isTabShown, showTab } from "./tabs.js";
import { applyTexts, t } from "./texts.js";
import { renderUpdateBanner } from "./update-panel.js";
import { renderAbout } from "./views/about.js";
import { renderAttachedPrinters } from "./views/attached-printers.js";
import { renderDashboard } from "./views/home.js";
import { renderPairing } from "./views/pairing.js";
import { renderPrinters } from "./views/printers.js";
import { applyTheme, renderSettings } from "./views/settings.js";
import { renderTerminal } from "./views/terminal.js";

// Who holds the single-instance lock, in as much detail as the system told:
// the program and its process, and how to stop the service it runs in.
function anotherCopyText(s) {
  const holder = s.another_copy && typeof s.another_copy === "object" ? s.another_copy : {};
  const program = String(holder.program || "").trim();
  const pid = Number.isInteger(holder.pid) && holder.pid > 0 ? holder.pid : 0;
  const service = String(holder.service || "").trim();
  if (!program && !pid && !service) return t("another_copy");
  const process = pid ? t("another_copy_process", { pid }) : "";
  const who = program && process ? program + " (" + process + ")" : program || process;
  const first = who ? t("another_copy_named", { holder: who }) : t("another_copy_unnamed");
  return first + " " + (service ? t("another_copy_stop_service", { service }) : t("another_copy_quit"));
}

// The warning strip: what stops the page working comes first.
export function renderBanner() {
  const s = page.state || {};
  let key = "";
  if (page.staleAddress) key = "stale_address";
  else if (page.unreachable) key = "agent_unreachable";
  else if (s.error === "another_copy") key = "another_copy";
  else if (s.needs_move) key = s.os === "linux" ? "needs_move_linux" : "needs_move";
  $("bannerText").textContent = key === "another_copy" ? anotherCopyText(s) : key ? t(key) : "";
  $("banner").hidden = !key;
  // What the page shows of an agent that does not answer is no longer
  // known: it stays in view, greyed, under the one message.
  document.body.classList.toggle("agent-lost", page.unreachable || page.staleAddress);
  if (page.staleAddress) $("viewUnreachable").hidden = true;
}

// Before the first State: the agent does not answer (yet). A stale address
// is said by the warning strip alone.
export function showUnreachable() {
  $("viewUnreachable").hidden = page.staleAddress;
}

export function render(s) {
  if (!s || typeof s !== "object") return;
  page.state = s;
  page.unreachable = false;
  if (LANGS.includes(s.lang) && s.lang !== page.lang) {
    page.lang = s.lang;
    applyTexts();
  }
  applyTheme(s.theme);
  $("viewUnreachable").hidden = true;
  // Without a version the footer names the product alone, never "… v".
  $("version").textContent = s.version || "";
  $("versionMark").hidden = !s.version;
  renderSettings();
  renderAbout();
  renderUpdateBanner();
  renderBanner();

  const paired = Boolean(s.paired);
  $("sidebar").hidden = !paired;
  // Without the sidebar the pairing card stands in the middle of the window.
  document.body.classList.toggle("unpaired", !paired);
  $("viewPair").hidden = paired;
  $("viewReady").hidden = !paired;
  renderPairing(s);
  if (!paired) {
    if (!isTabShown("home")) showTab("home");
    return;
  }
  renderDashboard();
  renderPrinters();
  renderAttachedPrinters(s);
  renderTerminal();
}
