// Dialogs: the confirm dialog and whatever form dialog a view registers.
// A dialog is an element with class "modal" holding a ".dialog"; its
// backdrop and close buttons carry data-close with the dialog's id.
import { $ } from "./dom.js";
import { t } from "./texts.js";

const closers = {};
let focusBeforeModal = null;
let confirmAction = null;

// How a dialog closes (resetting its form, say); without one it just hides.
export function onDialogClose(id, close) {
  closers[id] = close;
}

function openModals() {
  return [...document.querySelectorAll(".modal:not([hidden])")];
}

// Shows a dialog and locks the page's scrolling, keeping the scroll bar's
// room so nothing shifts.
export function openModal(id) {
  if (!openModals().length) {
    focusBeforeModal = document.activeElement;
    const gap = window.innerWidth - document.documentElement.clientWidth;
    document.body.style.paddingRight = gap > 0 ? gap + "px" : "";
    document.body.classList.add("scroll-locked");
  }
  $(id).hidden = false;
}

export function closeModal(id) {
  const modal = $(id);
  if (!modal || modal.hidden) return;
  modal.hidden = true;
  if (!openModals().length) {
    document.body.classList.remove("scroll-locked");
    document.body.style.paddingRight = "";
    if (focusBeforeModal && document.contains(focusBeforeModal)) focusBeforeModal.focus();
    focusBeforeModal = null;
  }
}

export function closeDialog(id) {
  if (closers[id]) closers[id]();
  else closeModal(id);
}

// The confirm button runs onConfirm (given the button, to show it busy),
// waits for it and closes the dialog; cancel only closes it.
export function openConfirm({ title, text, okLabel, danger, onConfirm }) {
  $("confirmTitle").textContent = title || t("confirm_title");
  $("confirmText").textContent = text || "";
  $("confirmOkLabel").textContent = okLabel || t("disconnect_short");
  $("confirmOk").className = "btn " + (danger ? "btn-danger" : "btn-primary");
  confirmAction = onConfirm || null;
  openModal("confirm");
  $("confirmCancel").focus();
}

export function closeConfirm() {
  confirmAction = null;
  closeModal("confirm");
}

async function confirmClicked() {
  const action = confirmAction;
  if (action) await action($("confirmOk"));
  closeConfirm();
}

// Keeps Tab inside the open dialog.
function trapFocus(ev) {
  const modals = openModals();
  if (ev.key !== "Tab" || !modals.length) return;
  const dialog = modals[modals.length - 1].querySelector(".dialog");
  const items = [...dialog.querySelectorAll("button, input, select, textarea")].filter((x) => !x.disabled && x.offsetParent !== null);
  if (!items.length) return;
  const first = items[0];
  const last = items[items.length - 1];
  if (!dialog.contains(document.activeElement)) {
    ev.preventDefault();
    first.focus();
  } else if (ev.shiftKey && document.activeElement === first) {
    ev.preventDefault();
    last.focus();
  } else if (!ev.shiftKey && document.activeElement === last) {
    ev.preventDefault();
    first.focus();
  }
}

export function bindDialogs() {
  onDialogClose("confirm", closeConfirm);
  for (const node of document.querySelectorAll("[data-close]")) node.addEventListener("click", () => closeDialog(node.dataset.close));
  $("confirmOk").addEventListener("click", confirmClicked);
  document.addEventListener("keydown", (ev) => {
    // Escape closes the dialog on top (the confirm dialog over a form).
    const modals = openModals();
    if (ev.key === "Escape" && modals.length) closeDialog(modals.includes($("confirm")) ? "confirm" : modals[modals.length - 1].id);
    trapFocus(ev);
  });
}
