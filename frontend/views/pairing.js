// The pairing screen: the one-time code from the website and a name for
// this computer.
import { errorText, run } from "../actions.js";
import { $ } from "../dom.js";
import { formatCode } from "../format.js";
import { showTab } from "../tabs.js";
import { t } from "../texts.js";

function showError(text) {
  $("pairError").textContent = text;
  $("pairError").hidden = !text;
}

function onCodeInput() {
  const input = $("code");
  input.value = formatCode(input.value);
  showError("");
}

async function onPairSubmit(ev) {
  ev.preventDefault();
  const code = formatCode($("code").value);
  if (!code) {
    showError(t("field_required", { field: t("code") }));
    $("code").focus();
    return;
  }
  // The error is said once, below the fields.
  const result = await run("Pair", [code, $("name").value.trim()], { button: $("pairBtn"), quiet: true });
  if (!result) return;
  if (result.ok === false) {
    showError(errorText(result));
    return;
  }
  // The page must not bring this error back after a later disconnect.
  showError("");
  $("code").value = "";
  showTab("home");
}

// Drawn for every State. An error belongs to the attempt that made it: it
// goes once the computer is paired, so a later disconnect starts clean.
export function renderPairing(s) {
  if (s.paired) showError("");
  else if (!$("name").value) $("name").value = s.hostname || "";
}

export function bindPairing() {
  $("code").addEventListener("input", onCodeInput);
  $("pairForm").addEventListener("submit", onPairSubmit);
}
