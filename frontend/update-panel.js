// The update panel in the sidebar: announces a newer version and installs
// it, its button doubling as the progress bar.
import { render } from "./actions.js";
import { call } from "./bridge.js";
import { $ } from "./dom.js";
import { page } from "./store.js";
import { t } from "./texts.js";
import { toast } from "./toasts.js";

export function renderUpdateBanner() {
  const s = page.state || {};
  const panel = $("updateBanner");
  panel.hidden = !(s.paired && s.update_available === true && s.latest_version);
  if (panel.hidden) return;
  $("updateText").textContent = t("update_text", { current: s.version || "—", latest: s.latest_version });
  const btn = $("updateBtn");
  const fill = $("updateFill");
  const label = $("updateLabel");
  const p = Math.min(100, Math.max(0, Number(s.update_progress) || 0));
  fill.classList.remove("indeterminate");
  if (s.update_busy) {
    btn.disabled = true;
    if (p > 0) {
      fill.style.width = p + "%";
      label.textContent = t("update_downloading") + " " + p + "%";
    } else {
      fill.style.width = "";
      fill.classList.add("indeterminate");
      label.textContent = t("update_downloading");
    }
  } else if (s.update_ready) {
    btn.disabled = true;
    fill.style.width = "100%";
    label.textContent = t("update_restarting");
  } else {
    btn.disabled = false;
    fill.style.width = "0";
    label.textContent = t("update_btn");
  }
}

// The updater's message names files and addresses: it goes behind Details.
function updateFailure(result) {
  const detail = (result && result.detail) || (result && result.state && result.state.update_error) || "";
  toast(t("update_failed"), "error", { detail });
}

async function onInstallUpdate() {
  if (page.busy) return;
  page.busy = true;
  $("updateBtn").disabled = true;
  // The bar moves at once; this guess stands only until the service says
  // otherwise, and is taken back if it never does.
  const before = page.state;
  const guess = Object.assign({}, before, { update_busy: true, update_progress: 0 });
  page.state = guess;
  renderUpdateBanner();
  try {
    const installed = await call("InstallUpdate");
    if (installed && installed.state) render(installed.state);
    if (!installed || !installed.ok) return updateFailure(installed);
    toast(t("update_restarting"), "info");
    const restarted = await call("RestartAfterUpdate");
    if (restarted && restarted.state) render(restarted.state);
    if (!restarted || !restarted.ok) return updateFailure(restarted);
    toast(t("update_ok"), "success");
  } catch (e) {
    toast(t("update_failed"), "error");
  } finally {
    if (page.state === guess) page.state = Object.assign({}, guess, { update_busy: before && before.update_busy, update_progress: before && before.update_progress });
    page.busy = false;
    renderUpdateBanner();
  }
}

export function bindUpdatePanel() {
  $("updateBtn").addEventListener("click", onInstallUpdate);
}
