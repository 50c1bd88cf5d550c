// The agent's own cost per print job, from the poll's answer to the
// acknowledgement sent, printer output excluded (target: at most 5 ms median
// for the sample receipt): decode and check the document, render, encode,
// acknowledge over HTTP to a loopback server, record the outcome.
#include <benchmark/benchmark.h>

#include "agent/runner.h"
#include "agent/test_server.h"
#include "base/fs.h"
#include "render/job_document.h"

namespace {

std::string sampleReceipt() {
  auto doc = vv::fs::ReadFile(std::string(VV_SOURCE_DIR) + "/examples/receipt.json");
  if (!doc) throw std::runtime_error(doc.error().Message());
  return *doc;
}

void BM_JobOverhead(benchmark::State& state) {
  vv::agent::testing::TestServer server;
  server.Reply("POST /api/print-agent/jobs/1/ack", 200, "{}");
  vv::NullLogger log;
  vv::agent::Runner runner(log);
  auto client = vv::api::New(server.URL(), vv::agent::testing::PrivateHome::ValidToken(), "bench");
  const std::string document = sampleReceipt();
  auto ctx = vv::Context::Background();
  for (auto _ : state) {
    auto doc = vv::render::DecodeJobDocument(document);
    auto bytes = vv::render::RenderESCPOS(*doc, 80);
    benchmark::DoNotOptimize(bytes);
    if (auto ack = client.Ack(ctx, 1, true, ""); !ack) state.SkipWithError(ack.error().Message().c_str());
    vv::agent::JobResult r{.ID = 1, .Type = "receipt", .OK = true, .At = std::chrono::system_clock::now()};
    runner.RecordJob(&r);
  }
}
BENCHMARK(BM_JobOverhead)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
