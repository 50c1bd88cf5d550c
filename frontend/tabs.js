// The sidebar's tabs: one section shown at a time.
import { $ } from "./dom.js";
import { page, TABS } from "./store.js";

function sectionId(tab) {
  return "tab" + tab.charAt(0).toUpperCase() + tab.slice(1);
}

// What a tab does each time it is shown (the printers tab asks the printers
// and looks for plugged-in ones).
const onShown = {};

export function whenTabShown(name, fn) {
  (onShown[name] = onShown[name] || []).push(fn);
}

// "jobs" (the tray's word for the job history) is the home tab.
export function showTab(name) {
  if (name === "jobs") name = "home";
  if (!TABS.includes(name)) return;
  const entering = page.currentTab !== name;
  page.currentTab = name;
  for (const b of document.querySelectorAll(".tab-btn")) {
    const active = b.dataset.tab === name;
    b.classList.toggle("active", active);
    b.setAttribute("aria-selected", String(active));
    b.tabIndex = 0;
  }
  for (const tab of TABS) $(sectionId(tab)).hidden = tab !== name;
  window.scrollTo(0, 0);
  if (entering) for (const fn of onShown[name] || []) fn();
}

export function isTabShown(name) {
  return page.currentTab === name && !$(sectionId(name)).hidden;
}

// Up and down arrows move between the sidebar's tabs, as in any tab list.
function onTabKey(ev) {
  if (ev.key !== "ArrowDown" && ev.key !== "ArrowUp") return;
  const buttons = [...document.querySelectorAll(".tab-btn")];
  const at = buttons.indexOf(document.activeElement);
  if (at < 0) return;
  ev.preventDefault();
  const next = buttons[(at + (ev.key === "ArrowDown" ? 1 : buttons.length - 1)) % buttons.length];
  next.focus();
  showTab(next.dataset.tab);
}

export function bindTabs() {
  for (const b of document.querySelectorAll(".tab-btn")) b.addEventListener("click", () => showTab(b.dataset.tab));
  document.querySelector(".tabs").addEventListener("keydown", onTabKey);
}
