// The single way a user action calls the service: one at a time, the
// button marked busy, the answer drawn, the outcome told in a toast.
import { call } from "./bridge.js";
import { setButtonBusy } from "./dom.js";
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
// where the command gives it its own meaning. With skipRender the answer's
// state is merged in without a redraw (where a redraw would wipe what the
// user is typing).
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
    if (result && result.ok === false) toast(errorText(result, options.errorKeys), "error");
    else if (options.okText) toast(options.okText, "success");
    return result;
  } catch (e) {
    // A refused secret is no service fault: the address is out of date.
    toast(t(page.staleAddress ? "stale_address" : "err_unknown"), "error");
    return undefined;
  } finally {
    page.busy = false;
    setButtonBusy(options.button, false);
  }
}

export function errorText(result, keys = {}) {
  const code = result && result.error ? String(result.error) : "";
  const key = Object.prototype.hasOwnProperty.call(keys, code) ? keys[code] : "err_" + code;
  let text = code && hasText(key) ? t(key) : t("err_unknown");
  if (code === "print_failed" && result.detail) text += ": " + result.detail;
  return text;
}

// A switch that calls method with its new value; on failure it shows
// what the state says again.
export async function onSwitchState(input, method, current) {
  const result = await run(method, [input.checked]);
  if (!result || result.ok === false) input.checked = current(page.state || {});
  return result;
}
