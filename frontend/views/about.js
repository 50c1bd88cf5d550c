// The about tab: version, build date, the installation's facts, the
// update check and copying a description for support.
import { run } from "../actions.js";
import { PRODUCTION_ORIGIN } from "../build-settings.js";
import { $, el } from "../dom.js";
import { formatDay } from "../format.js";
import { page } from "../store.js";
import { t } from "../texts.js";
import { toast } from "../toasts.js";
import { renderUpdateBanner } from "../update-panel.js";

function aboutVersionText(s) {
  const arch = s.arch || (s.os === "darwin" ? "Universal" : s.os || "—");
  return t("about_version_line", { version: s.version || "dev", arch });
}

function aboutBuildDateText(s) {
  return s.build_date ? formatDay(s.build_date) : "";
}

export function renderAbout() {
  const s = page.state || {};
  $("aboutVersion").textContent = aboutVersionText(s);
  const date = aboutBuildDateText(s);
  $("aboutBuildDate").textContent = date;
  $("aboutBuildDate").hidden = !date;
  $("aboutDevice").textContent = s.device || s.hostname || "—";
  $("aboutVenue").textContent = s.venue || "—";
  $("aboutServer").textContent = s.server || PRODUCTION_ORIGIN;
}

async function onUpdateCheck() {
  const result = await run("CheckForUpdates", [], { button: $("updateCheckBtn"), skipRender: true });
  if (!result) return;
  renderUpdateBanner();
  renderAbout();
  const s = page.state;
  if (result.ok === false) return toast(t("update_check_failed"), "error");
  if (result.detail === "update_available" || (s && s.update_available)) {
    toast(t("update_found", { latest: (s && s.latest_version) || "—" }), "success");
  } else {
    toast(t("update_up_to_date"), "success");
  }
}

function versionInfo(s) {
  const lines = ["Vedadu Vevad", aboutVersionText(s)];
  const date = aboutBuildDateText(s);
  if (date) lines.push(date);
  lines.push("OS: " + (s.os || "—"));
  lines.push("Device: " + (s.device || s.hostname || "—"));
  if (s.venue) lines.push("Venue: " + s.venue);
  lines.push("Server: " + (s.server || PRODUCTION_ORIGIN));
  return lines.join("\n");
}

function copyBySelection(text) {
  const area = el("textarea", "offscreen");
  area.value = text;
  area.setAttribute("aria-hidden", "true");
  document.body.append(area);
  area.select();
  const ok = document.execCommand("copy");
  area.remove();
  return ok;
}

async function onCopyVersion() {
  const text = versionInfo(page.state || {});
  let copied = false;
  try {
    if (navigator.clipboard && navigator.clipboard.writeText) {
      await navigator.clipboard.writeText(text);
      copied = true;
    }
  } catch (e) {
    copied = false;
  }
  if (!copied) {
    try {
      copied = copyBySelection(text);
    } catch (e) {
      copied = false;
    }
  }
  if (copied) toast(t("about_copied"), "success");
  else toast(t("toast_title_error"), "error");
}

export function bindAbout() {
  $("updateCheckBtn").addEventListener("click", onUpdateCheck);
  $("copyVersionBtn").addEventListener("click", onCopyVersion);
}
