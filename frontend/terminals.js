// What the State says about payment terminals, and the protocols
// (providers) a terminal can speak.
import { call } from "./bridge.js";
import { page } from "./store.js";
import { t } from "./texts.js";

export const DEFAULT_CLI_ARGS = "/operation=1 /amount={amount_cents}";

// Used until the service's own list arrives, and kept when it cannot be had.
const FALLBACK_PROVIDERS = [
  { id: "file_exchange", name_ru: "Файловый обмен", name_en: "File exchange", name_ka: "ფაილური გაცვლა", hint_ru: "Папка In/Out (Arcus2 и аналоги)", needs: "file" },
  { id: "cli", name_ru: "Консоль / CLI", name_en: "CLI utility", name_ka: "CLI", hint_ru: "pinpad.exe с суммой", needs: "cli" },
  { id: "lan_ecr", name_ru: "LAN / USB ECR", name_en: "LAN / USB ECR", name_ka: "LAN / USB ECR", hint_ru: "TCP/COM к аппарату", needs: "lan", default_port: 10009 },
];

export let payProviders = FALLBACK_PROVIDERS;

// asked: the PaymentProviders question if it has gone out already.
export async function loadProviders(asked) {
  try {
    const list = await (asked || call("PaymentProviders"));
    if (Array.isArray(list) && list.length) payProviders = list;
  } catch (e) {
    // Keep the built-in provider list.
  }
}

// The configured terminals; an older agent names a single one in the
// "pay_*" members only.
export function payTerminalList(s) {
  if (!s) return [];
  if (Array.isArray(s.payment_terminals) && s.payment_terminals.length) return s.payment_terminals;
  if (!s.pay_provider) return [];
  return [{
    id: 0,
    provider: s.pay_provider,
    name: s.pay_name || "",
    transport: s.pay_transport || "lan",
    address: s.pay_address || "",
    terminal_id: s.pay_terminal_id || "",
    exchange_dir: s.pay_exchange_dir || "",
    cli_path: s.pay_cli_path || "",
    cli_args: s.pay_cli_args || "",
    no_slip: s.pay_print_slip === false,
    enabled: true,
  }];
}

export function findProvider(id) {
  return payProviders.find((p) => p.id === id);
}

export function providerName(p) {
  if (!p) return "";
  if (page.lang === "en") return p.name_en || p.name_ru || "";
  if (page.lang === "ka") return p.name_ka || p.name_ru || "";
  return p.name_ru || p.id || "";
}

function providerNeeds(p) {
  if (p && p.needs) return p.needs;
  const id = p ? p.id : "";
  return id === "cli" ? "cli" : id === "lan_ecr" ? "lan" : "file";
}

// "file", "cli" or "lan": what a protocol needs to reach its terminal.
export function needsOf(id) {
  return providerNeeds(findProvider(id) || { id });
}

export function payModeLabel(mode) {
  const m = String(mode || "");
  if (m.startsWith("dev")) return t("pay_mode_dev");
  const prefix = m.startsWith("ecr:") ? "ecr:" : m.startsWith("bank:") ? "bank:" : "";
  if (!prefix) return t("pay_mode_stub");
  const id = m.slice(prefix.length).replace(/\+sandbox$/, "");
  return providerName(findProvider(id)) || id;
}

export function terminalEndpoint(term) {
  const needs = needsOf(term.provider);
  const value = needs === "file" ? term.exchange_dir : needs === "cli" ? term.cli_path : term.address;
  return value || "—";
}

export function terminalTitle(term) {
  return term.name || payModeLabel("ecr:" + term.provider) || term.provider;
}

// The prefix and one more than the highest number in use (or than the
// number of terminals).
export function nextPayTerminalName(s) {
  const prefix = t("pay_name_prefix");
  const list = payTerminalList(s);
  const pattern = new RegExp("^" + prefix.replace(/[.*+?^${}()|[\]\\]/g, "\\$&") + "\\s+(\\d+)$", "i");
  let highest = 0;
  for (const term of list) {
    const m = pattern.exec(String(term.name || "").trim());
    if (m) highest = Math.max(highest, Number(m[1]));
  }
  return prefix + " " + (Math.max(highest, list.length) + 1);
}
