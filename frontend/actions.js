// The single way a user action calls the service: one at a time, the
// button marked busy, the answer drawn, the outcome told in a toast.
import { call } from "./bridge.js";
import { setButtonBusy } from "./dom.js";
import { printFailure } from "./reasons.js";
import { page } from "./store.js";
import { hasText, t } from "./texts.js";
import { toast } from "./toasts.js";

// Draws a State; main.js hands in the page's render.
let draw = () => {};

export function setRenderer(fn) {
  draw = fn;
}

export function render(s) {
  draw(s);
}

// A click while another action runs is dropped, not queued. okText, when
// given, says that it went well; errorKeys names the text of an error code
// where the command gives it its own meaning; printer names the printer a
// failed print is about; quiet leaves the error to the caller, who shows it
// beside the field it is about. With skipRender the answer's state is
// merged in without a redraw (where a redraw would wipe what the user is
// typing).
export async function run(method, args = [], options = {}) {
  if (page.busy) return undefined;
  page.busy = true;
  setButtonBusy(options.button, true);
  try {
    const result = await call(method, ...args);
    if (result && result.state) {
      if (options.skipRender) page.state = Object.assign({}, page.state, result.state);
      else draw(result.state);
    }
    if (result && result.ok === false && options.quiet) {
      // Said beside the field by the caller.
    } else if (result && result.ok === false) {
      toastFailure(result, options.errorKeys, options.printer);
    } else if (options.okText) toast(options.okText, "success");
    return result;
  } catch (e) {
    // A refused secret is no service fault: the address is out of date,
    // which the warning strip says already.
    if (!page.staleAddress) toast(t("err_unknown"), "error");
    return undefined;
  } finally {
    page.busy = false;
    setButtonBusy(options.button, false);
  }
}

// {text, detail}: what the failure means to the user, and the command's own
// message for the Details. A failed print says why and what to do.
export function errorInfo(result, keys = {}, printer = "") {
  const code = result && result.error ? String(result.error) : "";
  const detail = result && result.detail ? String(result.detail) : "";
  if (code === "print_failed" && detail) return printFailure(detail, printer);
  const key = Object.prototype.hasOwnProperty.call(keys, code) ? keys[code] : "err_" + code;
  return { text: code && hasText(key) ? t(key) : t("err_unknown"), detail };
}

// A failed answer as an error toast, the command's message behind Details.
export function toastFailure(result, keys, printer) {
  const failure = errorInfo(result, keys, printer);
  toast(failure.text, "error", { detail: failure.detail });
}

export function errorText(result, keys) {
  return errorInfo(result, keys).text;
}

// A switch that calls method with its new value; on failure it shows
// what the state says again.
export async function onSwitchState(input, method, current) {
  const result = await run(method, [input.checked]);
  if (!result || result.ok === false) input.checked = current(page.state || {});
  return result;
}
