// Stand-in bridge for looking at the page in an ordinary browser: answers
// every command from an in-memory sample and never sends events. Loaded
// only when the address has a "preview" parameter.

const started = Date.now();
const at = (minutesAgo) => new Date(started - minutesAgo * 60000).toISOString();

const PROVIDERS = [
  { id: "file_exchange", name_ru: "Файловый обмен", name_en: "File exchange", name_ka: "ფაილური გაცვლა", hint_ru: "Папка In/Out (Arcus2 и аналоги)", needs: "file" },
  { id: "cli", name_ru: "Консоль / CLI", name_en: "CLI utility", name_ka: "CLI", hint_ru: "pinpad.exe с суммой", needs: "cli" },
  { id: "lan_ecr", name_ru: "LAN / USB ECR", name_en: "LAN / USB ECR", name_ka: "LAN / USB ECR", hint_ru: "TCP/COM к аппарату", needs: "lan", default_port: 10009 },
];

const sample = {
  lang: "ru",
  version: "1.2.3",
  build_date: "2026-10-15",
  arch: "Universal",
  paired: true,
  online: true,
  running: true,
  venue: "Varere Vovaz",
  venue_logo: "",
  device: "Front-Desk-PC",
  hostname: "Front-Desk-PC",
  printer: "EPSON TM-T88VI",
  printers: ["EPSON TM-T88VI", "PDFWriter", "tcp://192.168.1.50:9100"],
  virtual_printers: ["PDFWriter"],
  network_printers: [],
  rtt_ms: 38,
  printing_enabled: true,
  payments_enabled: true,
  payment_mode: "stub",
  pay_provider: "",
  pay_name: "",
  pay_address: "",
  pay_exchange_dir: "",
  pay_cli_path: "",
  pay_terminal_id: "",
  pay_transport: "lan",
  pay_cli_args: "/operation=1 /amount={amount_cents}",
  pay_print_slip: true,
  venue_printers: [
    { id: 1, name: "Касса", system_name: "EPSON TM-T88VI", purpose: "receipt", paper_width: 80, auto_print: true, open_drawer: true },
    { id: 2, name: "Кухня", system_name: "tcp://192.168.1.50:9100", purpose: "kitchen", paper_width: 58, auto_print: true, open_drawer: false },
  ],
  last_job: { id: 1042, type: "receipt", ok: true, at: at(0) },
  last_payment: { operation_id: "pay-9f2a", status: "approved", at: at(1) },
  jobs: [
    { id: 1042, type: "receipt", ok: true, at: at(0), printer: "EPSON TM-T88VI", image: 5001 },
    { operation_id: "pay-9f2a", type: "pay", status: "approved", ok: true, at: at(1) },
    { id: 1041, type: "kitchen", ok: true, at: at(2), printer: "tcp://192.168.1.50:9100", image: 5002 },
    { id: 1040, type: "test", ok: true, at: at(5), printer: "EPSON TM-T88VI", image: 5003 },
    { id: 1039, type: "kitchen", ok: false, error: "printer out of paper", at: at(10), printer: "tcp://192.168.1.50:9100", image: 5004 },
    { operation_id: "pay-81bc", type: "pay", status: "declined", at: at(15) },
  ],
  // The kitchen printer answered a moment ago; its model is kept.
  printer_health: { "tcp://192.168.1.50:9100": { state: "ok", seen: at(1), checked: true, maker: "EPSON", model: "TM-T20III" } },
  printer_models: { "tcp://192.168.1.50:9100": { maker: "EPSON", model: "TM-T20III" } },
  needs_move: false,
  autostart: true,
  os: "darwin",
  theme: "light",
  dock_icon: true,
  tray_icon: true,
  server: "https://api.orvena.example",
  update_available: true,
  latest_version: "1.2.6",
  update_ready: false,
  update_busy: false,
  update_progress: 0,
  update_auto_check: true,
  update_auto_install: false,
  update_install_hour: 3,
  keep_job_pictures: true,
};

// What the sample's network printers say when checked; any other address
// has nothing that answers.
const CHECK_ANSWERS = {
  "192.168.1.50:9100": { state: "ok", maker: "EPSON", model: "TM-T20III" },
  "192.168.1.60:9100": { state: "near-end", maker: "Star", model: "Star TSP143IV" },
};

// Printers the sample's local network announces.
const ANNOUNCED = [
  { name: "EPSON TM-T20III", address: "192.168.1.50:9100", host: "TM-T20III.local" },
  { name: "Star TSP143IV", address: "192.168.1.60:9100", host: "tsp143.local" },
];

// Printers plugged into the sample computer that have no queue yet.
let attached = [
  { uri: "usb://EPSON/TM-T20III?serial=A1", name: "EPSON TM-T20III", maker: "EPSON", model: "TM-T20III" },
  { uri: "usb://Star/TSP143?serial=B2", name: "Star TSP143IIIU", maker: "Star", model: "TSP143IIIU" },
];

// A raw queue for a plugged-in printer, named from its model and checked.
function setUpAttached(uri) {
  const entry = attached.find((p) => p.uri === uri);
  if (!entry) return refused("bad_device", "not a printer plugged into this computer: \"" + uri + "\"");
  const queue = entry.name.replace(/[^A-Za-z0-9_.-]+/g, "_");
  attached = attached.filter((p) => p !== entry);
  if (!sample.printers.includes(queue)) sample.printers.push(queue);
  const health = { state: "ok", seen: new Date().toISOString(), checked: true, maker: entry.maker, model: entry.model };
  sample.printer_health = Object.assign({}, sample.printer_health, { [queue]: health });
  return ok({ detail: queue });
}

// The kept picture's job once more, as a row of its own.
function printAgain(image, printer) {
  if (!sample.keep_job_pictures) return refused("pictures_off", "pictures of printed receipts are not kept");
  const job = sample.jobs.find((j) => j.image === image && !j.reprint);
  if (!job) return refused("not_found", "picture " + image + " is not kept");
  const again = Object.assign({}, job, { ok: true, at: new Date().toISOString(), printer: printer || job.printer, reprint: true });
  delete again.error;
  sample.last_job = again;
  sample.jobs = [again, ...sample.jobs].slice(0, 10);
  return ok();
}

let nextImage = 5005;

// The picture of a sample job, drawn as the agent would: black on white,
// one pixel a printer dot.
function pictureOf(image) {
  const job = sample.jobs.find((j) => j.image === image);
  if (!job) return null;
  const width = job.type === "kitchen" ? 384 : 576;
  const lines = job.type === "kitchen"
    ? ["KITCHEN #" + job.id, "", "2 x Khachapuri", "1 x Lobio", "", "Table 4"]
    : [sample.venue, "", "Espresso            4.00", "Croissant           6.50", "Water               2.00", "", "TOTAL              12.50", "", "Thank you!"];
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = 80 + lines.length * 34;
  const g = canvas.getContext("2d");
  g.fillStyle = "#fff";
  g.fillRect(0, 0, canvas.width, canvas.height);
  g.fillStyle = "#000";
  g.font = "24px monospace";
  lines.forEach((line, i) => g.fillText(line, 16, 50 + i * 34));
  return canvas.toDataURL("image/png");
}

let nextVenuePrinterId = 3;

function copy() {
  return JSON.parse(JSON.stringify(sample));
}

const ok = (extra) => Object.assign({ ok: true, state: copy() }, extra);
const refused = (error, detail) => ({ ok: false, error, detail, state: copy() });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function networkAddress(raw) {
  const address = String(raw || "").trim().replace(/^tcp:\/\//i, "");
  return address && !address.includes(":") ? address + ":9100" : address;
}

function followFirstTerminal() {
  const first = (sample.payment_terminals || [])[0];
  if (!sample.payment_terminals || !sample.payment_terminals.length) delete sample.payment_terminals;
  sample.pay_provider = first ? first.provider : "";
  sample.pay_name = first ? first.name : "";
  sample.pay_transport = first ? first.transport : "";
  sample.pay_address = first ? first.address : "";
  sample.pay_terminal_id = first ? first.terminal_id : "";
  sample.pay_exchange_dir = first ? first.exchange_dir : "";
  sample.pay_cli_path = first ? first.cli_path : "";
  sample.pay_cli_args = first ? first.cli_args : "";
  sample.pay_print_slip = first ? !first.no_slip : true;
  sample.payment_mode = first ? "ecr:" + first.provider : "stub";
}

function saveTerminal(id, provider, transport, address, terminalId, exchangeDir, cliPath, cliArgs, name, printSlip) {
  const list = sample.payment_terminals || (sample.payment_terminals = []);
  const entry = {
    id: 0, provider, name, transport: transport === "usb" ? "usb" : "lan", address, terminal_id: terminalId,
    exchange_dir: exchangeDir, cli_path: cliPath, cli_args: cliArgs, no_slip: printSlip === false, enabled: true,
  };
  if (id > 0) {
    entry.id = id;
    const at = list.findIndex((t) => t.id === id);
    if (at >= 0) list[at] = entry;
    else list.push(entry);
  } else if (id < 0 && list.length) {
    entry.id = list[0].id;
    list[0] = entry;
  } else {
    entry.id = list.length + 1;
    list.push(entry);
  }
  followFirstTerminal();
}

function clearTerminal(id) {
  const list = sample.payment_terminals || [];
  if (id > 0 && list.length > 1) sample.payment_terminals = list.filter((t) => t.id !== id);
  else sample.payment_terminals = [];
  followFirstTerminal();
}

function recordTest(purpose, printer) {
  const job = { id: Date.now() % 100000, type: "test", ok: true, at: new Date().toISOString(), printer };
  if (sample.keep_job_pictures) job.image = nextImage++;
  if (purpose) job.purpose = purpose;
  sample.last_job = job;
  sample.jobs = [job, ...sample.jobs].slice(0, 10);
}

function purposeOf(printer) {
  const vp = sample.venue_printers.find((p) => p.system_name === printer);
  return vp ? vp.purpose || "" : "";
}

function testTerminal(provider, transport, address, exchangeDir, cliPath) {
  if (provider === "file_exchange" && !exchangeDir) return { ok: false, error: "unreachable", detail: "folder required" };
  if (provider === "cli" && !cliPath) return { ok: false, error: "unreachable", detail: "cli required" };
  if (provider === "lan_ecr" && !address) return { ok: false, error: "unreachable", detail: "address required" };
  return ok({ detail: "reachable" });
}

const BOOLEAN_SETTERS = {
  SetDockIcon: "dock_icon",
  SetTrayIcon: "tray_icon",
  SetAutostart: "autostart",
  SetPrintingEnabled: "printing_enabled",
  SetPaymentsEnabled: "payments_enabled",
  SetUpdateAutoCheck: "update_auto_check",
  SetUpdateAutoInstall: "update_auto_install",
};

const handlers = {
  State: () => copy(),
  SetTheme: (v) => {
    if (["light", "dark", "system"].includes(v)) sample.theme = v;
    return ok();
  },
  SetLanguage: (v) => {
    if (["ru", "en", "ka"].includes(v)) sample.lang = v;
    return ok();
  },
  SetPrinter: (v) => {
    if (sample.printers.includes(v)) sample.printer = v;
    return ok();
  },
  SetUpdateInstallHour: (h) => {
    if (!Number.isInteger(h) || h < 0 || h > 23) return refused("save_failed");
    sample.update_install_hour = h;
    return ok();
  },
  PaymentProviders: () => JSON.parse(JSON.stringify(PROVIDERS)),
  SavePaymentTerminal: (...args) => {
    saveTerminal(...args);
    return ok();
  },
  SetPaymentTerminalEnabled: (id, on) => {
    const list = sample.payment_terminals || [];
    const term = id > 0 ? list.find((t) => t.id === id) : list[0];
    if (term) term.enabled = Boolean(on);
    return ok();
  },
  ClearPaymentTerminal: (id) => {
    clearTerminal(id);
    return ok();
  },
  TestPaymentTerminal: testTerminal,
  AddVenuePrinter: (name, purpose, width) => {
    const use = purpose || "receipt";
    if (!name) return refused("save_failed");
    if (sample.venue_printers.some((p) => p.system_name === name && p.purpose === use)) return refused("already_assigned");
    const receipt = use === "receipt";
    sample.venue_printers.push({ id: nextVenuePrinterId++, name: "", system_name: name, purpose: use, paper_width: width === 58 ? 58 : 80, auto_print: receipt, open_drawer: receipt });
    if (receipt) sample.printer = name;
    return ok();
  },
  UpdateVenuePrinter: (id, purpose, width, autoPrint) => {
    const p = sample.venue_printers.find((x) => x.id === id);
    if (!p) return refused("save_failed");
    if (sample.venue_printers.some((x) => x.id !== id && x.system_name === p.system_name && x.purpose === purpose)) return refused("already_assigned");
    if (purpose) p.purpose = purpose;
    p.paper_width = width === 58 ? 58 : 80;
    p.auto_print = Boolean(autoPrint);
    if (p.purpose === "receipt") sample.printer = p.system_name;
    return ok();
  },
  RemoveVenuePrinter: (id) => {
    sample.venue_printers = sample.venue_printers.filter((p) => p.id !== id);
    return ok();
  },
  AddNetworkPrinter: (raw) => {
    const address = networkAddress(raw);
    const known = sample.network_printers.includes(address);
    if (!known) {
      sample.network_printers.push(address);
      if (!sample.printers.includes("tcp://" + address)) sample.printers.push("tcp://" + address);
    }
    return ok(known ? { detail: "already_added" } : {});
  },
  RemoveNetworkPrinter: (raw) => {
    const address = networkAddress(raw);
    sample.network_printers = sample.network_printers.filter((a) => a !== address);
    sample.printers = sample.printers.filter((p) => p !== "tcp://" + address);
    if (sample.printer === "tcp://" + address) sample.printer = sample.printers[0] || "";
    return ok();
  },
  JobImage: (image) => {
    const dataURL = sample.keep_job_pictures ? pictureOf(image) : null;
    const job = sample.jobs.find((j) => j.image === image);
    return dataURL ? { ok: true, data_url: dataURL, printer: (job && job.printer) || sample.printer } : { ok: false, error: "not_found" };
  },
  SetKeepJobPictures: (on) => {
    sample.keep_job_pictures = Boolean(on);
    if (!on) for (const job of sample.jobs) delete job.image;
    return ok();
  },
  CheckNetworkPrinter: (raw) => {
    const address = networkAddress(raw);
    if (!address) return refused("bad_addr");
    const said = CHECK_ANSWERS[address];
    const health = Object.assign({ seen: new Date().toISOString(), checked: true }, said || { state: "unknown", unreachable: true });
    sample.printer_health = Object.assign({}, sample.printer_health, { ["tcp://" + address]: health });
    if (said && said.model) sample.printer_models = Object.assign({}, sample.printer_models, { ["tcp://" + address]: { maker: said.maker, model: said.model } });
    return said ? ok({ detail: "tcp://" + address }) : refused("unreachable", "connect " + address + ": connection refused");
  },
  FindNetworkPrinters: () => ({
    ok: true,
    printers: ANNOUNCED.map((p) => Object.assign({ added: sample.network_printers.includes(p.address) }, p)),
  }),
  AttachedPrinters: () => ({ ok: true, printers: JSON.parse(JSON.stringify(attached)) }),
  SetupPrinter: setUpAttached,
  PrintAgain: printAgain,
  CheckServer: () => {
    sample.online = true;
    sample.rtt_ms = 28 + Math.floor(Math.random() * 40);
    return ok();
  },
  RefreshPrinters: async () => {
    await sleep(450);
    return ok();
  },
  TestPrint: () => {
    const vp = sample.venue_printers.find((p) => p.system_name === sample.printer);
    recordTest(vp ? vp.purpose || "receipt" : "", sample.printer);
    return ok();
  },
  TestPrinter: (name, purpose) => {
    recordTest(purpose || purposeOf(name), name);
    // A network printer is asked for its status on every print; in the
    // sample it always answers that all is well.
    const before = (sample.printer_health || {})[name];
    const now = { state: "ok", seen: new Date().toISOString() };
    if (/^tcp:\/\//i.test(name)) sample.printer_health = Object.assign({}, sample.printer_health, { [name]: Object.assign({}, before, now, { unreachable: false }) });
    return ok();
  },
  InstallUpdate: () => {
    sample.update_busy = true;
    sample.update_progress = 40;
    const answer = ok();
    setTimeout(() => {
      sample.update_busy = false;
      sample.update_ready = true;
      sample.update_progress = 100;
    }, 400);
    return answer;
  },
  RestartAfterUpdate: () => {
    sample.update_available = false;
    sample.update_ready = false;
    sample.version = sample.latest_version;
    return ok();
  },
  CheckForUpdates: () => {
    sample.update_available = true;
    sample.latest_version = sample.latest_version || "1.2.9";
    return ok({ detail: "update_available" });
  },
  OpenSupport: () => null,
  OpenWebsite: () => null,
  Quit: () => null,
};

for (const [method, member] of Object.entries(BOOLEAN_SETTERS)) {
  handlers[method] = (v) => {
    sample[member] = Boolean(v);
    return ok();
  };
}

window.vvBridge = {
  async call(qualified, ...args) {
    const method = String(qualified).split(".").pop();
    const handler = handlers[method];
    return handler ? handler(...args) : ok();
  },
  on() {},
};
