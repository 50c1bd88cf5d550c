// Asking the network printers how they are, so that what the page shows
// comes from a recent answer: when the printers tab opens (each printer at
// most every half minute) and with its refresh. The printers are asked side
// by side, outside the one-at-a-time action runner, and each shows
// "checking" until its answer is in.
import { render } from "./actions.js";
import { call } from "./bridge.js";
import { stripTcp } from "./format.js";
import { isNetwork, isVirtual, printerNames, venuePrinters } from "./printer-facts.js";
import { page } from "./store.js";

const ASK_AGAIN_MS = 30000;
// Printer name -> when the page last asked it.
const askedAt = new Map();

function drawn(s) {
  if (!page.busy && s) render(s);
}

// The network printers the page shows (listed ones and the venue's) that
// are not being asked already.
function networkPrinters(s, force) {
  const names = new Set(printerNames(s).concat(venuePrinters(s).map((p) => p.system_name)));
  const due = (name) => force || !askedAt.has(name) || Date.now() - askedAt.get(name) >= ASK_AGAIN_MS;
  return [...names].filter((name) => isNetwork(name) && !isVirtual(s, name) && !page.checking.has(name) && due(name));
}

export async function checkPrinters(force) {
  const s = page.state;
  if (!s || !s.paired) return;
  const names = networkPrinters(s, force);
  if (!names.length) return;
  for (const name of names) {
    page.checking.add(name);
    askedAt.set(name, Date.now());
  }
  drawn(page.state);
  await Promise.all(names.map(async (name) => {
    let answer = null;
    try {
      answer = await call("CheckNetworkPrinter", stripTcp(name));
    } catch (e) {
      // The agent is not answering: said by the page's banner.
    }
    page.checking.delete(name);
    drawn((answer && answer.state) || page.state);
  }));
}
