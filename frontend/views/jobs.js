// The jobs table of the home tab: the latest print jobs and payments,
// newest first. Rows are kept by key, so a redraw changes only what changed.
import { $, el, icon, setIcon, syncList } from "../dom.js";
import { formatTime, stripTcp } from "../format.js";
import { t } from "../texts.js";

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
    device: stripTcp(s.printer) || s.device || "—",
    ok: job.ok === true,
    fail: job.ok !== true,
    at: job.at || "",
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

function statusBadge(row) {
  return row.ok ? ["job_ok", "success"] : row.fail ? ["job_fail", "danger"] : ["pay_unknown", "warning"];
}

// The table's columns after "#", in the order of its head in index.html:
// each makes its cell's content once and fills it for a row.
const COLUMNS = [
  {
    make(td) {
      const type = el("span", "job-type");
      type.append(icon("receipt"), el("span"));
      td.append(type);
    },
    fill(td, row) {
      setIcon(td.querySelector(".ico"), row.icon);
      td.querySelector(".job-type > span:last-child").textContent = t(row.label);
    },
  },
  { cls: "job-device", fill: (td, row) => (td.textContent = row.device) },
  {
    make: (td) => td.append(el("span")),
    fill(td, row) {
      const [key, tone] = statusBadge(row);
      const badge = td.firstChild;
      badge.className = "badge badge-" + tone;
      badge.textContent = t(key);
    },
  },
  { cls: "job-time", fill: (td, row) => (td.textContent = formatTime(row.at)) },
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
  syncList($("jobsBody"), rows, rowKey, jobRowView);
  $("jobsTable").hidden = rows.length === 0;
  $("noJobs").hidden = rows.length > 0;
}
