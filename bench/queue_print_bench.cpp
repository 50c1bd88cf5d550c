// What the agent adds to a print to a CUPS queue. BM_QueuePrint times
// printer::Print (the queue looked up in the scheduler's list, then handed
// to lp); BM_SchedulerAlone hands the same bytes straight to the scheduler
// through libcups (Create-Job and Send-Document on an open connection), which
// is the scheduler's own work of taking a job. The difference of the two is
// the agent's share. Each job reaches a loopback printer before the next one
// starts; only the hand-over is timed. Needs root for the private cupsd
// (scripts/measure-print).
#include <benchmark/benchmark.h>
#include <cups/cups.h>

#include <cstdlib>

#include "printer/cups_fixture.h"
#include "printer/printer.h"
#include "printer/raw_sink.h"
#include "sample_receipt.h"

namespace {

// One private scheduler with a raw queue "Receipt" whose device is a
// loopback printer, shared by both benchmarks.
struct Setup {
  std::unique_ptr<vv::printer::CupsServer> cups;
  vv::printer::RawSink printer;
  std::string job = vv::bench::SampleReceipt();
  std::string error;
  Setup() {
    auto started = vv::printer::CupsServer::Start();
    if (!started) {
      error = started.error().Message();
      return;
    }
    cups = std::move(*started);
    if (auto r = cups->AddRawQueue("Receipt", printer.Port()); !r) error = r.error().Message();
    setenv("CUPS_SERVER", cups->Server().c_str(), 1);
  }
};

// Made in main and ended there, before the program's static objects go.
Setup* shared = nullptr;
Setup& setup() { return *shared; }

// Waits, untimed, until the job has reached the printer.
bool delivered(benchmark::State& state, Setup& s) {
  state.PauseTiming();
  bool ok = s.printer.NextJob().has_value();
  state.ResumeTiming();
  if (!ok) state.SkipWithError("the printer received nothing");
  return ok;
}

void BM_QueuePrint(benchmark::State& state) {
  auto& s = setup();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) {
    if (auto r = vv::printer::Print("Receipt", s.job, {}); !r) return state.SkipWithError(r.error().Message().c_str());
    if (!delivered(state, s)) return;
  }
}

void BM_SchedulerAlone(benchmark::State& state) {
  auto& s = setup();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  cupsSetServer(nullptr);
  http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 5000, nullptr);
  if (!http) return state.SkipWithError("no connection to the scheduler");
  for (auto _ : state) {
    int id = cupsCreateJob(http, "Receipt", "receipt", 0, nullptr);
    bool ok = id > 0 &&
              cupsStartDocument(http, "Receipt", id, "receipt", CUPS_FORMAT_RAW, 1) == HTTP_STATUS_CONTINUE &&
              cupsWriteRequestData(http, s.job.data(), s.job.size()) == HTTP_STATUS_CONTINUE &&
              cupsFinishDocument(http, "Receipt") == IPP_STATUS_OK;
    if (!ok) {
      state.SkipWithError(cupsLastErrorString());
      break;
    }
    if (!delivered(state, s)) break;
  }
  httpClose(http);
}

BENCHMARK(BM_QueuePrint)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_SchedulerAlone)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  {
    Setup s;
    shared = &s;
    benchmark::RunSpecifiedBenchmarks();
    shared = nullptr;
  }
  benchmark::Shutdown();
  return 0;
}
