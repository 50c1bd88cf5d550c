// The views of the page that the browser tests visit, with the states that
// show them at their fullest.
import { pushState } from "./support.mjs";

// Long venue and printer names on purpose: they must wrap, not spill.
export const BUSY_STATE = {
  venue: "Ресторан «Грузинский дворик у Старого моста» — зал и летняя веранда",
  venue_printers: [
    { id: 1, name: "Касса", system_name: "EPSON TM-T88VI", purpose: "receipt", paper_width: 80, auto_print: true },
    { id: 2, name: "Кухня", system_name: "tcp://192.168.1.50:9100", purpose: "kitchen", paper_width: 58, auto_print: true },
    { id: 3, name: "", system_name: "PDFWriter", purpose: "bar", paper_width: 80, auto_print: false },
  ],
};

// Two printers that need the cashier, one of them unknown to the venue.
export const HEALTH_STATE = Object.assign({}, BUSY_STATE, {
  printers: ["EPSON TM-T88VI", "PDFWriter", "tcp://192.168.1.50:9100", "tcp://receipt-printer-upstairs.local:9100"],
  printer_health: {
    "tcp://192.168.1.50:9100": { state: "cover-open", seen: "2026-12-16T10:00:00Z" },
    "tcp://receipt-printer-upstairs.local:9100": { state: "near-end", seen: "2026-12-16T10:01:00Z" },
  },
});

// Every view of the page: a name and how to reach it from a fresh preview
// page. The accessibility and screenshot tests go through all of them.
export const VIEWS = {
  pairing: (page) => pushState(page, { paired: false, hostname: "front-desk" }),
  home: (page) => pushState(page, BUSY_STATE),
  // Just paired: nothing to print on yet.
  homeSetup: (page) => pushState(page, { printers: [], printer: "", venue_printers: [], jobs: [], last_job: null, printer_health: {} }),
  // The service gone, the kitchen printer out of paper an hour ago.
  homeOffline: (page) => pushState(page, {
    online: false, running: true, error: "connect: connection refused",
    printer_health: { "tcp://192.168.1.50:9100": { state: "paper-end", seen: new Date(Date.now() - 3600e3).toISOString() } },
  }),
  printers: async (page) => {
    await pushState(page, BUSY_STATE);
    await page.click("#tabBtnPrinters");
    await page.click("#venuePrinterList .item-head");
    await page.waitForSelector("#attachedRows .printer-row");
  },
  // This user may not add printers: what an administrator can run instead.
  printersNotAllowed: async (page) => {
    await page.evaluate(() => {
      window.__stubs.AttachedPrinters = {
        ok: false,
        error: "not_allowed",
        detail: "sudo lpadmin -p EPSON_TM-T20III -E -v 'usb://EPSON/TM-T20III?serial=A1' -m raw\nsudo usermod -a -G lpadmin cashier",
      };
    });
    await page.click("#tabBtnPrinters");
    await page.waitForSelector("#attachedProblem:not([hidden])");
  },
  jobPicture: async (page) => {
    await page.locator("#jobsBody .job-thumb").first().click();
    await page.waitForSelector("#jobAgain:not([hidden])");
    await page.waitForFunction(() => document.getElementById("jobPictureImg").complete);
  },
  homeHealth: (page) => pushState(page, HEALTH_STATE),
  printersHealth: async (page) => {
    await pushState(page, HEALTH_STATE);
    await page.click("#tabBtnPrinters");
  },
  printerForm: async (page) => {
    await page.click("#tabBtnPrinters");
    await page.click("#addPrinterBtn");
  },
  terminalSetup: async (page) => {
    await page.click("#tabBtnTerminal");
    await page.locator(".provider-btn").last().click();
  },
  terminalList: async (page) => {
    await pushState(page, { payment_terminals: [{ id: 4, provider: "cli", name: "", cli_path: "/opt/bank/pinpad", terminal_id: "EMU-001", enabled: true }], pay_provider: "cli" });
    await page.click("#tabBtnTerminal");
    await page.click("#payListPanel .item-head");
  },
  settings: async (page) => {
    await pushState(page, { update_auto_install: true, tray_icon: false, needs_move: true });
    await page.click("#tabBtnSettings");
  },
  confirm: async (page) => {
    await page.click("#tabBtnSettings");
    await page.click("#disconnectBtn");
  },
  about: (page) => page.click("#tabBtnAbout"),
};
