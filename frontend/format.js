// How values read on screen: printer names, times, dates, the pairing code.
import { page } from "./store.js";
import { locale, localeSupported } from "./texts.js";

// Some browsers ship without Georgian date data; these keep the Georgian
// conventions (day, short month with a dot, year; 24-hour clock) there.
const KA_MONTHS = ["იან", "თებ", "მარ", "აპრ", "მაი", "ივნ", "ივლ", "აგვ", "სექ", "ოქტ", "ნოე", "დეკ"];

export function stripTcp(name) {
  return String(name || "").replace(/^tcp:\/\//i, "");
}

export function displayName(name) {
  return stripTcp(name);
}

// Hours and minutes of an ISO time in the language's convention, or "—".
export function formatTime(at) {
  const ms = Date.parse(at);
  if (!at || Number.isNaN(ms)) return "—";
  const date = new Date(ms);
  if (!localeSupported()) return String(date.getHours()).padStart(2, "0") + ":" + String(date.getMinutes()).padStart(2, "0");
  return date.toLocaleTimeString(locale(), { hour: "2-digit", minute: "2-digit" });
}

// The local date and time of an ISO time in the language's convention, or "—".
export function formatDateTime(at) {
  const ms = Date.parse(at);
  if (!at || Number.isNaN(ms)) return "—";
  const d = new Date(ms);
  const day = [d.getFullYear(), d.getMonth() + 1, d.getDate()].map((n) => String(n).padStart(2, "0")).join("-");
  return formatDay(day) + " " + formatTime(at);
}

// A year-month-day text as a short date of the language; anything that is
// not a valid date comes back unchanged.
export function formatDay(raw) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(raw);
  if (!m) return raw;
  const date = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
  if (date.getUTCMonth() !== Number(m[2]) - 1 || date.getUTCDate() !== Number(m[3])) return raw;
  if (page.lang === "ka" && !localeSupported()) return date.getUTCDate() + " " + KA_MONTHS[date.getUTCMonth()] + ". " + date.getUTCFullYear();
  return new Intl.DateTimeFormat(locale(), { year: "numeric", month: "short", day: "numeric", timeZone: "UTC" }).format(date);
}

// Letters and digits only, upper-cased, at most eight, a hyphen after four.
export function formatCode(value) {
  const plain = String(value).toUpperCase().replace(/[^A-Z0-9]/g, "").slice(0, 8);
  return plain.length > 4 ? plain.slice(0, 4) + "-" + plain.slice(4) : plain;
}
