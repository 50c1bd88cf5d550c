// Short messages in the top right corner; at most three at a time.
import { $, el, icon } from "./dom.js";
import { t } from "./texts.js";

const TOAST_ICONS = { success: "circle-check", error: "circle-exclamation", warning: "triangle-exclamation", info: "circle-info" };
const TOAST_MS = { success: 4000, error: 5000, warning: 4500, info: 4000 };

// true means an error; false or nothing a success; an unknown kind is info.
function toastType(kind) {
  if (kind === true) return "error";
  if (kind === false || kind === undefined || kind === null) return "success";
  return TOAST_ICONS[kind] ? kind : "info";
}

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
  const close = el("button", "icon-btn toast-close");
  close.type = "button";
  close.setAttribute("aria-label", t("toast_close"));
  close.append(icon("xmark"));
  box.append(icon(TOAST_ICONS[type], "toast-icon"), body, close);
  root.append(box);

  let closed = false;
  const dismiss = () => {
    if (closed) return;
    closed = true;
    box.classList.add("leaving");
    setTimeout(() => box.remove(), 300);
  };
  close.addEventListener("click", dismiss);
  const duration = options.duration !== undefined ? options.duration : TOAST_MS[type];
  if (duration > 0) setTimeout(dismiss, duration);
}
