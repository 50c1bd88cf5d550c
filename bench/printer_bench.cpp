// What asking a network printer for its status adds to each job: a job sent
// to a loopback printer that answers the three status requests
// (status_query:1), against the same job to a printer known not to answer,
// which is therefore not asked (status_query:0). The job is the sample
// receipt (receipt:1) or nothing at all (receipt:0), which leaves the
// connection and the exchange alone. The difference of the medians is the
// cost per job.
#include <benchmark/benchmark.h>

#include "base/clock.h"
#include "printer/network_print.h"
#include "printer/raw_sink.h"
#include "sample_receipt.h"

namespace {

void BM_NetworkJob(benchmark::State& state) {
  const bool ask = state.range(0) == 1;
  const std::string job = state.range(1) == 1 ? vv::bench::SampleReceipt() : std::string();
  vv::FakeClock clock;
  vv::printer::HealthStore health(clock);
  vv::printer::RawSink printer;
  if (!ask) health.RecordSilent("tcp://" + printer.Addr());
  auto ctx = vv::Context::Background();
  for (auto _ : state) {
    if (auto r = vv::printer::PrintNetwork(ctx, printer.Addr(), job, health); !r) {
      state.SkipWithError(r.error().Message().c_str());
      break;
    }
    // The whole job has arrived: the next one starts from an idle printer.
    if (!printer.NextJob()) {
      state.SkipWithError("the printer received nothing");
      break;
    }
  }
  if (ask && printer.RequestsSeen() != 3 * static_cast<size_t>(state.iterations()))
    state.SkipWithError("the printer was not asked on every job");
  state.counters["job_bytes"] = static_cast<double>(job.size());
}
BENCHMARK(BM_NetworkJob)
    ->ArgNames({"status_query", "receipt"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
