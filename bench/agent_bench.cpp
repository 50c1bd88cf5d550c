// The agent's own cost per print job: from the poll's answer to the
// acknowledgement sent (target: at most 5 ms median for the sample receipt).
// The server and the printer are loopback listeners, so their share is a
// small, constant part of the figure.
#include <benchmark/benchmark.h>

#include "agent/runner.h"
#include "agent/test_server.h"
#include "base/fs.h"

namespace {

std::string sampleReceipt() {
  auto doc = vv::fs::ReadFile(std::string(VV_SOURCE_DIR) + "/examples/receipt.json");
  if (!doc) throw std::runtime_error(doc.error().Message());
  return *doc;
}

void BM_ProcessJob(benchmark::State& state) {
  vv::agent::testing::TestServer server;
  server.Reply("POST /api/print-agent/jobs/1/ack", 200, "{}");
  vv::agent::testing::TestPrinter printer;
  vv::NullLogger log;
  vv::agent::Runner runner(log);
  auto client = vv::api::New(server.URL(), vv::agent::testing::PrivateHome::ValidToken(), "bench");
  vv::config::Config cfg;
  vv::api::Job job;
  job.ID = 1;
  job.Type = "receipt";
  job.Printer = printer.Name();
  job.PaperWidth = 80;
  job.Document.bytes = sampleReceipt();
  auto ctx = vv::Context::Background();
  for (auto _ : state) runner.processJob(ctx, client, cfg, job);
  if (!runner.Snapshot().LastJob || !runner.Snapshot().LastJob->OK) state.SkipWithError("job did not print");
}
BENCHMARK(BM_ProcessJob)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
