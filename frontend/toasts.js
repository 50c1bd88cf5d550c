// Short messages in the top right corner; at most three at a time.
import { $, el, icon } from "./dom.js";
import { t } from "./texts.js";

const TOAST_ICONS = { success: "circle-check", error: "circle-exclamation", warning: "triangle-exclamation", info: "circle-info" };
// An error stays until it is closed: it is read when the user looks, not
// when it happened.
const TOAST_MS = { success: 4000, error: 0, warning: 4500, info: 4000 };

// true means an error; false or nothing a success; an unknown kind is info.
function toastType(kind) {
  if (kind === true) return "error";
  if (kind === false || kind === undefined || kind === null) return "success";
  return TOAST_ICONS[kind] ? kind : "info";
}

// The page can be scrolled so that its last controls clear the toasts.
function keepRoomFor(root) {
  const height = root.children.length ? root.getBoundingClientRect().height + 20 : 0;
  document.body.style.setProperty("--toasts-height", height + "px");
}

// The technical message behind a "Details" disclosure, closed at first.
export function details(text) {
  const box = el("details", "details");
  box.append(el("summary", "", t("details")), el("div", "details-text selectable", text));
  return box;
}

// options: title, duration (0 or less: until closed), detail (the raw
// message, behind "Details").
export function toast(text, kind, options = {}) {
  const message = String(text === undefined || text === null ? "" : text).trim();
  if (!message) return;
  const type = toastType(kind);
  const root = $("toastRoot");
  while (root.children.length >= 3) root.firstElementChild.remove();

  const box = el("div", "toast toast-" + type);
  box.setAttribute("role", type === "error" ? "alert" : "status");
  const body = el("div", "toast-body");
  body.append(el("div", "toast-title", options.title || t("toast_title_" + type)), el("div", "toast-text", message));
  if (options.detail) body.append(details(options.detail));
  const close = el("button", "icon-btn toast-close");
  close.type = "button";
  close.setAttribute("aria-label", t("toast_close"));
  close.append(icon("xmark"));
  box.append(icon(TOAST_ICONS[type], "toast-icon"), body, close);
  // Newest at the bottom, nearest the corner.
  root.append(box);

  let closed = false;
  const dismiss = () => {
    if (closed) return;
    closed = true;
    box.classList.add("leaving");
    setTimeout(() => {
      box.remove();
      keepRoomFor(root);
    }, 300);
  };
  close.addEventListener("click", dismiss);
  keepRoomFor(root);
  const duration = options.duration !== undefined ? options.duration : TOAST_MS[type];
  if (duration > 0) setTimeout(dismiss, duration);
}
