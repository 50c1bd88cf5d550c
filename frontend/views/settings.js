// The settings tab: start at login, updates, icons, theme, language and
// disconnecting from the venue.
import { onSwitchState, run } from "../actions.js";
import { openConfirm } from "../dialogs.js";
import { $, el } from "../dom.js";
import { page } from "../store.js";
import { showTab } from "../tabs.js";
import { t } from "../texts.js";

export function applyTheme(theme) {
  document.documentElement.dataset.theme = ["light", "dark", "system"].includes(theme) ? theme : "system";
}

function hourOf(s) {
  const h = s.update_install_hour;
  return Number.isInteger(h) && h >= 0 && h <= 23 ? h : 3;
}

export function isDarwin(s) {
  // Linux desktops work like Windows here: a tray icon, no Dock.
  return !(s.os === "windows" || s.os === "linux");
}

export function renderSettings() {
  const s = page.state;
  const autostart = $("swAutostart");
  autostart.checked = Boolean(s.autostart);
  autostart.disabled = Boolean(s.needs_move);
  $("swKeepPictures").checked = s.keep_job_pictures !== false;
  $("swAutoCheck").checked = s.update_auto_check !== false;
  $("swAutoInstall").checked = Boolean(s.update_auto_install);
  $("hourRow").hidden = !s.update_auto_install;
  $("hourSelect").value = String(hourOf(s));

  const darwin = isDarwin(s);
  $("dockRow").hidden = !darwin;
  $("swDock").checked = s.dock_icon !== false;
  $("swTray").checked = s.tray_icon !== false;
  const platform = darwin ? "darwin" : "windows";
  $("trayTitle").textContent = t("tray_icon_" + platform);
  $("trayHint").textContent = t("tray_icon_" + platform + "_hint");
  $("hiddenNote").hidden = s.tray_icon !== false;
  $("hiddenNoteText").textContent = t("hidden_hint_" + platform);

  const theme = ["light", "dark", "system"].includes(s.theme) ? s.theme : "system";
  for (const b of $("themeButtons").children) b.setAttribute("aria-pressed", String(b.dataset.themeValue === theme));
  for (const b of $("langButtons").children) b.setAttribute("aria-pressed", String(b.dataset.langValue === s.lang));
  $("disconnectCard").hidden = !s.paired;
}

function fillHourSelect() {
  const select = $("hourSelect");
  for (let h = 0; h < 24; h++) {
    const option = el("option", "", String(h).padStart(2, "0") + ":00");
    option.value = String(h);
    select.append(option);
  }
}

async function onHourChange() {
  const result = await run("SetUpdateInstallHour", [Number($("hourSelect").value)]);
  if (!result || result.ok === false) $("hourSelect").value = String(hourOf(page.state || {}));
}

async function onAutoInstall(input) {
  const result = await onSwitchState(input, "SetUpdateAutoInstall", (s) => Boolean(s.update_auto_install));
  if (result && result.ok !== false) $("hourRow").hidden = !input.checked;
}

async function onThemeClick(value) {
  applyTheme(value);
  const result = await run("SetTheme", [value]);
  if (!result || result.ok === false) applyTheme(page.state && page.state.theme);
}

function onDisconnect() {
  openConfirm({
    title: t("disconnect"),
    text: t("disconnect_confirm"),
    okLabel: t("disconnect_short"),
    danger: true,
    onConfirm: async (btn) => {
      const result = await run("Unpair", [], { button: btn });
      if (result && result.ok) showTab("home");
    },
  });
}

export function bindSettings() {
  fillHourSelect();
  const switches = {
    swAutostart: ["SetAutostart", (s) => Boolean(s.autostart)],
    swKeepPictures: ["SetKeepJobPictures", (s) => s.keep_job_pictures !== false],
    swAutoCheck: ["SetUpdateAutoCheck", (s) => s.update_auto_check !== false],
    swDock: ["SetDockIcon", (s) => s.dock_icon !== false],
    swTray: ["SetTrayIcon", (s) => s.tray_icon !== false],
  };
  for (const [id, [method, current]] of Object.entries(switches)) $(id).addEventListener("change", (ev) => onSwitchState(ev.target, method, current));
  $("swAutoInstall").addEventListener("change", (ev) => onAutoInstall(ev.target));
  $("hourSelect").addEventListener("change", onHourChange);
  for (const b of $("themeButtons").children) b.addEventListener("click", () => onThemeClick(b.dataset.themeValue));
  for (const b of $("langButtons").children) b.addEventListener("click", () => run("SetLanguage", [b.dataset.langValue]));
  $("disconnectBtn").addEventListener("click", onDisconnect);
}
