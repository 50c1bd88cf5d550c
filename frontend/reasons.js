// Why a print failed, as a sentence in the page's language that says what
// to do. The agent's messages come from printers, the network and the
// printing system, in English and with addresses in them: the ones known
// here become a sentence, the message itself stays for the Details.
import { t } from "./texts.js";

const KNOWN = [
  { pattern: /out of paper|paper-end/i, key: "reason_paper_end" },
  { pattern: /cover is open|cover-open/i, key: "reason_cover_open" },
  { pattern: /printer reports an error/i, key: "reason_printer_error" },
  { pattern: /^connect |connection refused|no route to host|network is unreachable|host is down/i, key: "reason_unreachable" },
  { pattern: /^write |broken pipe|connection reset/i, key: "reason_interrupted" },
  { pattern: /timed out|timeout/i, key: "reason_timeout" },
  { pattern: /does not exist|no such printer|unknown printer/i, key: "reason_missing" },
];

// {text, detail}: the sentence naming the printer (or "the printer"), and
// the message as it came.
export function printFailure(message, name) {
  const detail = String(message || "").trim();
  const known = KNOWN.find((k) => k.pattern.test(detail));
  const who = String(name || "").trim() || t("the_printer");
  return { text: t(known ? known.key : "reason_unknown", { name: who }), detail };
}

// {text, detail}: a card payment that did not go through (nothing was
// charged, so trying again is safe), with the terminal's own words (a
// bank's code, "insufficient funds") for the Details.
export function paymentFailure(message) {
  return { text: t("reason_pay_declined"), detail: String(message || "").trim() };
}
