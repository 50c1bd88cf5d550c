// Small helpers for building and updating the page's elements. Texts are
// always set as text, never as markup.

export const $ = (id) => document.getElementById(id);

export function setIcon(node, name) {
  node.dataset.icon = name;
  node.style.setProperty("--icon", "url(icons/" + name + ".svg)");
}

export function icon(name, cls) {
  const node = document.createElement("span");
  node.className = "ico" + (cls ? " " + cls : "");
  node.setAttribute("aria-hidden", "true");
  setIcon(node, name);
  return node;
}

export function el(tag, cls, text) {
  const node = document.createElement(tag);
  if (cls) node.className = cls;
  if (text !== undefined && text !== null) node.textContent = String(text);
  return node;
}

export function button(cls, text, iconName) {
  const b = el("button", "btn" + (cls ? " " + cls : ""));
  b.type = "button";
  if (iconName) b.append(icon(iconName));
  b.append(el("span", "btn-text", text));
  return b;
}

// Sets a button's text (the span that button() made) without touching its icon.
export function setButtonText(b, text) {
  b.querySelector(".btn-text").textContent = text;
}

export function dot(kind) {
  return el("span", "dot dot-" + kind);
}

export function setDot(node, kind) {
  node.className = "dot dot-" + kind;
}

export function setButtonBusy(btn, on) {
  if (!btn) return;
  btn.disabled = on;
  btn.classList.toggle("loading", on);
  if (on) btn.setAttribute("aria-busy", "true");
  else btn.removeAttribute("aria-busy");
}

let switchSeq = 0;

// A labelled switch row; onChange gets the input. The row's input and
// texts are reachable as row.input, row.caption and row.hintLine for updates.
export function switchRow(title, hint, checked, onChange) {
  const row = el("div", "setting-row");
  const id = "sw" + ++switchSeq;
  const text = el("div", "row-text");
  const label = el("div", "row-title", title);
  label.id = id + "Title";
  const hintLine = el("div", "muted", hint);
  hintLine.hidden = !hint;
  text.append(label, hintLine);
  const wrap = el("label", "switch");
  const input = el("input");
  input.type = "checkbox";
  input.setAttribute("role", "switch");
  input.setAttribute("aria-labelledby", label.id);
  input.checked = checked;
  input.addEventListener("change", () => onChange(input));
  wrap.append(input, el("span", "slider"));
  row.append(text, wrap);
  return Object.assign(row, { input, caption: label, hintLine });
}

// A row that offers one thing to do with a printer: its name, a line below
// and a small primary button (setButtonText names it).
export function offerRow(iconName) {
  const node = el("li", "printer-row");
  const main = el("div", "printer-main");
  const name = el("div", "printer-name");
  const sub = el("div", "muted small");
  main.append(name, sub);
  const action = button("btn-small btn-primary", "", iconName);
  node.append(main, action);
  return { node, name, sub, action };
}

// The children of container made to match items, in order, one element per
// key: an element whose key is still listed is kept and updated in place
// (so focus, an open card or a half-typed value survive a redraw), new keys
// get a new element, keys no longer listed lose theirs.
//
// make(item) returns a view {node, update(item, index)}; update is also
// called right after make.
const views = new WeakMap();

export function syncList(container, items, keyOf, make) {
  const existing = new Map();
  for (const node of container.children) if (views.has(node)) existing.set(node.dataset.key, node);
  const seen = new Set();
  let at = 0;
  for (const item of items) {
    let key = String(keyOf(item, at));
    while (seen.has(key)) key += "+";
    seen.add(key);
    let node = existing.get(key);
    if (node) {
      existing.delete(key);
    } else {
      const view = make(item);
      node = view.node;
      node.dataset.key = key;
      views.set(node, view);
    }
    views.get(node).update(item, at);
    // Only a node out of place moves: moving a node would take its focus.
    if (container.children[at] !== node) container.insertBefore(node, container.children[at] || null);
    at++;
  }
  for (const node of existing.values()) node.remove();
  for (const node of [...container.children].slice(at)) node.remove();
}

// An expandable card: a head button (status dot, title, a line below, any
// extra parts, a chevron) and a body made when the card opens and dropped
// when it closes.
export function itemCard(...extras) {
  const card = el("div", "item-card");
  const head = el("button", "item-head");
  head.type = "button";
  const status = dot("grey");
  const title = el("span", "item-title");
  const sub = el("span", "item-sub");
  const text = el("span", "item-text");
  text.append(title, sub);
  head.append(status, text, ...extras, icon("chevron-right", "chevron"));
  card.append(head);
  const parts = { card, head, dot: status, title, sub, body: null };
  // Returns the body while open, else null.
  parts.setOpen = (open, makeBody) => {
    card.classList.toggle("open", open);
    head.setAttribute("aria-expanded", String(open));
    if (open && !parts.body) card.append((parts.body = makeBody()));
    if (!open && parts.body) {
      parts.body.remove();
      parts.body = null;
    }
    return parts.body;
  };
  return parts;
}
