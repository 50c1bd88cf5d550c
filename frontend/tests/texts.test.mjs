// The text table and the icon list against what the page uses.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { frontendDir, iconNames, pageScripts, repoDir, textTable } from "./support.mjs";

const I18N = textTable();
const html = fs.readFileSync(path.join(frontendDir, "index.html"), "utf8");
const scripts = pageScripts();
const js = scripts.map((s) => s.text).join("\n");
const placeholders = (text) => [...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]).sort();

test("ru, en and ka have the same keys, none empty, with the same placeholders", () => {
  const en = Object.keys(I18N.en).sort();
  for (const lang of ["ru", "ka"]) assert.deepEqual(Object.keys(I18N[lang]).sort(), en, lang);
  for (const key of en) {
    for (const lang of ["ru", "en", "ka"]) assert.ok(I18N[lang][key].trim(), `${lang} ${key} is empty`);
    assert.deepEqual(placeholders(I18N.ru[key]), placeholders(I18N.en[key]), `ru ${key}`);
    assert.deepEqual(placeholders(I18N.ka[key]), placeholders(I18N.en[key]), `ka ${key}`);
  }
});

test("every key the page names exists", () => {
  const used = new Set();
  for (const m of html.matchAll(/data-(?:t|aria)="([a-z0-9_]+)"/g)) used.add(m[1]);
  // Keys built from a prefix and a value.
  for (const kind of ["success", "error", "warning", "info"]) used.add("toast_title_" + kind);
  for (const os of ["darwin", "windows"]) used.add("tray_icon_" + os).add("tray_icon_" + os + "_hint").add("hidden_hint_" + os);
  // Any other snake_case text in the behaviour is a key, unless it is a State
  // member (read as .name), a provider id or a code of the service.
  const behaviour = scripts.map((s) => (s.file === "texts.js" ? s.text.slice(0, s.text.indexOf("const I18N = {")) : s.text)).join("\n");
  const members = new Set([...behaviour.matchAll(/\.([a-z]+(?:_[a-z0-9]+)+)\b/g)].map((m) => m[1]));
  const notKeys = new Set(["file_exchange", "lan_ecr", "print_failed", "already_added", "not_allowed"]);
  for (const m of behaviour.matchAll(/"([a-z]+(?:_[a-z0-9]+)+)"/g)) if (!members.has(m[1]) && !notKeys.has(m[1])) used.add(m[1]);
  const missing = [...used].filter((k) => !(k in I18N.en));
  assert.deepEqual(missing, []);
  assert.ok(used.size > 150, "the scan found the page's keys");
});

test("the other-copy warning tells how to stop the service that holds the lock", () => {
  for (const lang of ["ru", "en", "ka"]) assert.ok(I18N[lang].another_copy_stop_service.includes("systemctl --user stop {service}"), lang);
});

test("icons.txt lists existing solid icons, each one used, and covers the page's static icons", () => {
  const listed = iconNames();
  const solid = path.join(repoDir, "node_modules/@fortawesome/fontawesome-free/svgs/solid");
  for (const name of listed) {
    assert.ok(fs.existsSync(path.join(solid, name + ".svg")), name);
    assert.ok(html.includes(`data-icon="${name}"`) || js.includes(`"${name}"`), `${name} is not used`);
  }
  for (const m of html.matchAll(/data-icon="([a-z0-9-]+)"/g)) assert.ok(listed.includes(m[1]), m[1]);
  for (const m of js.matchAll(/(?:icon|setIcon)\((?:[a-zA-Z]+, )?"([a-z0-9-]+)"/g)) assert.ok(listed.includes(m[1]), m[1]);
});

test("the stylesheet and scripts avoid features newer than the desktop web engine", () => {
  const css = fs.readFileSync(path.join(frontendDir, "style.css"), "utf8");
  for (const pattern of [/:has\(/, /@container/, /&\s*[.:#[a-z]/, /@layer/, /\bsubgrid\b/, /text-wrap/]) assert.doesNotMatch(css, pattern);
  for (const pattern of [/\.at\(/, /structuredClone/, /\.findLast\(/, /Object\.hasOwn/, /\?\.\[/]) assert.doesNotMatch(js, pattern);
  assert.doesNotMatch(js, /innerHTML|insertAdjacentHTML|outerHTML/, "texts are set as text");
});

test("every module is preloaded, so the first draw waits for no chain of imports", () => {
  const list = html.slice(html.indexOf("for (const module of ["), html.indexOf("]) {"));
  const preloaded = [...list.matchAll(/"([^"]+\.js)"/g)].map((m) => m[1]).sort();
  assert.deepEqual(preloaded, scripts.map((s) => s.file).concat("build-settings.js").sort());
});

