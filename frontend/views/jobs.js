// The jobs table of the home tab: the latest print jobs and payments,
// newest first. Rows are kept by key, so a redraw changes only what changed.
// A row with a kept picture has a small thumbnail of the receipt's top that
// opens a dialog with the whole receipt at its real width. A picture is
// fetched once per number (numbers are never used again for another
// picture) and forgotten when no row shows it any longer. The dialog
// prints the kept picture again, to the job's printer or another one; the
// reprint gets a row of its own.
import { run } from "../actions.js";
import { call } from "../bridge.js";
import { openModal } from "../dialogs.js";
import { $, el, icon, setIcon, syncList } from "../dom.js";
import { formatDateTime, formatTime, stripTcp } from "../format.js";
import { printerNames, printerTitle } from "../printer-facts.js";
import { paymentFailure, printFailure } from "../reasons.js";
import { page } from "../store.js";
import { t } from "../texts.js";
import { details } from "../toasts.js";

const HOME_JOBS_LIMIT = 10;

// The short history kept when the service sends no "jobs" list.
let jobLog = [];

function jobRow(job, s) {
  const type = job.type === "kitchen" || job.type === "bar" || job.type === "test" ? job.type : "receipt";
  let label = "job_receipt";
  let iconName = "receipt";
  if (type === "kitchen") [label, iconName] = ["job_kitchen", "utensils"];
  if (type === "bar") [label, iconName] = ["purpose_bar", "utensils"];
  if (type === "test") {
    const byPurpose = { kitchen: "job_test_kitchen", bar: "job_test_bar", receipt: "job_test_receipt" };
    label = byPurpose[job.purpose] || "job_test";
    iconName = job.purpose === "kitchen" || job.purpose === "bar" ? "utensils" : "receipt";
  }
  return {
    id: job.id ? String(job.id) : "—",
    type,
    label,
    icon: iconName,
    // The printer the job went to, when the agent recorded it; older rows
    // only know the computer's current printer.
    device: job.printer ? printerTitle(s, job.printer) : stripTcp(s.printer) || s.device || "—",
    printer: job.printer || "",
    ok: job.ok === true,
    fail: job.ok !== true,
    at: job.at || "",
    image: Number.isInteger(job.image) && job.image > 0 ? job.image : 0,
    reprint: job.reprint === true,
    job,
  };
}

function payRow(pay, s) {
  return {
    id: pay.operation_id ? String(pay.operation_id).slice(0, 8) : "—",
    type: "pay",
    label: "job_pay",
    icon: "credit-card",
    device: s.device || s.hostname || "—",
    ok: pay.status === "approved",
    fail: pay.status === "declined",
    at: pay.at || "",
    image: 0,
    job: pay,
  };
}

function rowKey(row) {
  return [row.type, row.label, row.id, row.at].join(":");
}

function timeOf(row) {
  const ms = Date.parse(row.at);
  return Number.isNaN(ms) ? -Infinity : ms;
}

function jobRows(s) {
  if (Array.isArray(s.jobs) && s.jobs.length) {
    jobLog = s.jobs.slice(0, HOME_JOBS_LIMIT).map((j) => (j.type === "pay" || j.operation_id ? payRow(j, s) : jobRow(j, s)));
    return jobLog;
  }
  const fresh = [];
  if (s.last_job) fresh.push(jobRow(s.last_job, s));
  if (s.last_payment) fresh.push(payRow(s.last_payment, s));
  for (const row of fresh) {
    const key = rowKey(row);
    jobLog = jobLog.filter((r) => rowKey(r) !== key);
    jobLog.push(row);
  }
  jobLog.sort((a, b) => timeOf(b) - timeOf(a));
  jobLog = jobLog.slice(0, HOME_JOBS_LIMIT);
  return jobLog;
}

// Picture number -> promise of the JobImage answer ({ok, data_url, printer}).
const answers = new Map();

function answerFor(image) {
  if (!answers.has(image)) {
    const asked = call("JobImage", image).catch(() => null);
    answers.set(image, asked);
    // A failed fetch may be asked again on the next redraw.
    asked.then((a) => {
      if (!a || !a.ok) answers.delete(image);
    });
  }
  return answers.get(image);
}

// Keeps only the answers of the pictures still shown.
function forgetPicturesExcept(images) {
  for (const image of answers.keys()) if (!images.has(image)) answers.delete(image);
}

// The thumbnail button of a row; update(row) shows the row's picture or
// hides the button when the row has none.
function thumbnail() {
  const btn = el("button", "job-thumb");
  btn.type = "button";
  const img = el("img");
  img.alt = "";
  btn.append(img);
  btn.hidden = true;
  let row = null;
  let shown = 0;
  btn.addEventListener("click", () => row && openJobPicture(row));
  btn.update = async (r) => {
    row = r;
    const image = r.image;
    btn.setAttribute("aria-label", t("job_picture_open", { job: jobTitle(r) }));
    if (image === shown) return;
    shown = image;
    if (!image) {
      btn.hidden = true;
      img.removeAttribute("src");
      return;
    }
    const answer = await answerFor(image);
    if (shown !== image) return;
    btn.hidden = !(answer && answer.ok && answer.data_url);
    if (!btn.hidden) img.src = answer.data_url;
    // Asked again with the next redraw.
    else shown = 0;
  };
  return btn;
}

function typeText(row) {
  return t(row.label) + (row.reprint ? " · " + t("job_reprint") : "");
}

function jobTitle(row) {
  return t(row.label) + (row.id && row.id !== "—" ? " #" + row.id : "");
}

function fact(label, value) {
  return [el("dt", "", label), el("dd", "", value)];
}

// A failed job's reason as a sentence about its printer (or the declined
// payment), and the agent's own message; null for a job that succeeded.
function failureOf(row) {
  const job = row.job || {};
  if (job.ok === true || !row.fail) return null;
  if (row.type === "pay") return paymentFailure(job.error || job.message);
  return printFailure(job.error, row.device !== "—" ? row.device : "");
}

function resultText(row) {
  const failure = failureOf(row);
  return failure ? failure.text : t("job_ok");
}

async function openJobPicture(row) {
  $("jobModalTitle").textContent = jobTitle(row);
  const img = $("jobPictureImg");
  img.alt = t("job_picture");
  img.hidden = true;
  img.removeAttribute("src");
  $("jobPictureMissing").hidden = true;
  const facts = (printer) => [
    ...fact("#", row.id),
    ...fact(t("col_type"), typeText(row)),
    ...fact(t("col_time"), formatDateTime(row.at)),
    ...fact(t("job_printer"), printer || "—"),
    ...fact(t("col_status"), resultText(row)),
  ];
  $("jobFacts").replaceChildren(...facts(""));
  $("jobAgain").hidden = true;
  openModal("jobModal");
  $("jobModalClose").focus();
  const answer = await answerFor(row.image);
  if (!answer || !answer.ok || !answer.data_url) {
    $("jobPictureMissing").hidden = false;
    return;
  }
  // Named as the jobs table names it: the venue's name, else the model.
  $("jobFacts").replaceChildren(...facts(answer.printer ? printerTitle(page.state, answer.printer) : ""));
  offerPrintAgain(row.image, answer.printer || row.printer);
  // One dot of the printer is one pixel: the receipt at its real width.
  img.onload = () => {
    img.style.width = img.naturalWidth + "px";
  };
  img.src = answer.data_url;
  img.hidden = false;
}

// The picture the dialog would print again.
let againImage = 0;

// Print again, where pictures are kept: the printers of this computer to
// choose from, the job's own first chosen.
function offerPrintAgain(image, jobPrinter) {
  const s = page.state || {};
  const names = printerNames(s);
  if (jobPrinter && !names.includes(jobPrinter)) names.unshift(jobPrinter);
  const offered = Boolean(s.keep_job_pictures) && names.length > 0;
  $("jobAgain").hidden = !offered;
  if (!offered) return;
  againImage = image;
  const select = $("jobAgainPrinter");
  select.replaceChildren(...names.map((name) => {
    const option = el("option", "", printerTitle(s, name));
    option.value = name;
    return option;
  }));
  select.value = jobPrinter || names[0];
}

function printAgain() {
  const name = $("jobAgainPrinter").value;
  const title = printerTitle(page.state, name);
  return run("PrintAgain", [againImage, name], { button: $("jobAgainBtn"), okText: t("print_again_sent", { name: title }), printer: title });
}

export function bindJobs() {
  $("jobAgainBtn").addEventListener("click", printAgain);
}

function statusBadge(row) {
  return row.ok ? ["job_ok", "success"] : row.fail ? ["job_fail", "danger"] : ["pay_unknown", "warning"];
}

// The table's columns after "#", in the order of its head in index.html:
// each makes its cell's content once and fills it for a row.
const COLUMNS = [
  {
    make(td) {
      const type = el("span", "job-type");
      type.append(icon("receipt"), el("span", "job-label"), el("span", "tag job-reprint"));
      td.append(type);
    },
    fill(td, row) {
      setIcon(td.querySelector(".ico"), row.icon);
      td.querySelector(".job-label").textContent = t(row.label);
      const reprint = td.querySelector(".job-reprint");
      reprint.hidden = !row.reprint;
      reprint.textContent = row.reprint ? t("job_reprint") : "";
    },
  },
  {
    cls: "job-device",
    fill(td, row) {
      td.textContent = row.device;
      td.title = stripTcp(row.printer);
    },
  },
  {
    cls: "job-status",
    // The Details box is made once and kept: a redraw leaves it open.
    make(td) {
      const reason = el("div", "job-reason small");
      reason.append(el("span"), details(""));
      td.append(el("span"), reason);
    },
    fill(td, row) {
      const [key, tone] = statusBadge(row);
      const badge = td.firstChild;
      badge.className = "badge badge-" + tone;
      badge.textContent = t(key);
      // Every failed row says why and what to do, the message behind Details.
      const failure = failureOf(row);
      const detail = (failure && failure.detail) || "";
      const reason = td.querySelector(".job-reason");
      reason.hidden = !failure;
      reason.firstChild.textContent = failure ? failure.text : "";
      const box = reason.querySelector(".details");
      // A hidden box holds no text: the row reads as only what it shows.
      box.hidden = !detail;
      box.querySelector("summary").textContent = detail ? t("details") : "";
      box.querySelector(".details-text").textContent = detail;
    },
  },
  { cls: "job-time", fill: (td, row) => (td.textContent = formatTime(row.at)) },
  {
    cls: "job-picture",
    make: (td) => td.append(thumbnail()),
    fill: (td, row) => td.firstChild.update(row),
  },
];

function jobRowView() {
  const tr = el("tr");
  const idCell = el("td", "job-id");
  const cells = COLUMNS.map((column) => {
    const td = el("td", column.cls);
    if (column.make) column.make(td);
    return td;
  });
  tr.append(idCell, ...cells);
  return {
    node: tr,
    update(row) {
      idCell.textContent = row.id;
      COLUMNS.forEach((column, i) => column.fill(cells[i], row));
    },
  };
}

export function renderJobs(s) {
  const rows = jobRows(s);
  forgetPicturesExcept(new Set(rows.map((row) => row.image).filter(Boolean)));
  syncList($("jobsBody"), rows, rowKey, jobRowView);
  $("jobsTable").hidden = rows.length === 0;
  $("noJobs").hidden = rows.length > 0;
}
