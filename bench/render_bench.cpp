// Receipt pipeline speed: decode + validate + render + encode of the sample
// receipt at both raster widths (and with the receipt's picture kept, as the
// agent does after each job), a document of 400 blocks, and the one-time
// font loading. Run through scripts/bench, which also times a peer library.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "agent/job_pictures.h"
#include "base/fs.h"
#include "render/escpos.h"
#include "render/face_set.h"
#include "render/job_document.h"
#include "render/render.h"

namespace {

using namespace vv::render;

std::string sourceDir() {
  const char* env = std::getenv("VV_SOURCE_DIR");
  return env ? env : VV_SOURCE_DIR;
}

const std::string& receiptJSON() {
  static const std::string json = [] {
    auto data = vv::fs::ReadFile(sourceDir() + "/examples/receipt.json");
    if (!data) {
      std::fprintf(stderr, "vv_bench: %s\n", data.error().Message().c_str());
      std::exit(1);
    }
    return *data;
  }();
  return json;
}

// 400 blocks, the most a document may hold: item rows with prices, some
// long names that wrap, and separators.
std::string fourHundredBlocks() {
  std::string json = R"({"v":1,"cut":true,"blocks":[)";
  for (int i = 0; i < 400; ++i) {
    if (i) json += ",";
    if (i % 25 == 0) json += R"({"t":"sep"})";
    else if (i % 7 == 0)
      json += R"({"t":"row","left":"Шашлык из баранины на мангале с овощами гриль и соусом ткемали, порция )" +
              std::to_string(i) + R"(","right":")" + std::to_string(10 + i) + R"(.50"})";
    else
      json += R"({"t":"row","left":"ხაჭაპური №)" + std::to_string(i) + R"(","right":")" + std::to_string(i) + R"(.00"})";
  }
  return json + "]}";
}

// after, when set, gets each receipt's picture once it is encoded.
void pipeline(benchmark::State& state, const std::string& json, int paper,
              const std::function<void(const Raster&)>& after = nullptr) {
  for (auto _ : state) {
    auto doc = DecodeJobDocument(json);
    if (!doc) {
      state.SkipWithError(doc.error().Message().c_str());
      return;
    }
    auto raster = Render(*doc, WidthFor(paper));
    if (!raster) {
      state.SkipWithError(raster.error().Message().c_str());
      return;
    }
    benchmark::DoNotOptimize(Encode(*raster, *doc));
    if (after) after(*raster);
  }
}

// The pipeline with the picture kept in a folder that is already full, so
// that every receipt also pushes the oldest picture out.
void BM_ReceiptPipelineKept576(benchmark::State& state) {
  char tmpl[] = "/tmp/vv-bench-pictures-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  vv::agent::JobPictures store(dir + "/job-pictures");
  vv::agent::KeptJob job{.JobID = 1, .Type = "receipt", .Printer = "Kitchen", .OK = true, .At = "2026-12-16T10:00:00Z"};
  pipeline(state, receiptJSON(), 80, [&](const Raster& raster) {
    if (auto kept = store.Keep(raster, job); !kept) state.SkipWithError(kept.error().Message().c_str());
  });
  std::filesystem::remove_all(dir);
}

void BM_ReceiptPipeline576(benchmark::State& state) { pipeline(state, receiptJSON(), 80); }
void BM_ReceiptPipeline384(benchmark::State& state) { pipeline(state, receiptJSON(), 58); }
void BM_FourHundredBlocks576(benchmark::State& state) { pipeline(state, fourHundredBlocks(), 80); }

void BM_Encode576(benchmark::State& state) {
  auto doc = DecodeJobDocument(receiptJSON());
  auto raster = Render(*doc, 576);
  for (auto _ : state) benchmark::DoNotOptimize(Encode(*raster, *doc));
}

// Process CPU time, like the peer's figure, so that other work on a shared
// machine does not blur the comparison; wall time is reported beside it.
BENCHMARK(BM_ReceiptPipeline576)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ReceiptPipeline384)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ReceiptPipelineKept576)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_FourHundredBlocks576)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Encode576)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace

// Font loading happens once per process, so it is timed once, before any
// benchmark has touched the fonts, and reported as a counter line.
int main(int argc, char** argv) {
  auto start = std::chrono::steady_clock::now();
  auto faces = facesFor(576);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!faces) {
    std::fprintf(stderr, "vv_bench: %s\n", faces.error().Message().c_str());
    return 1;
  }
  std::printf("font load (first facesFor): %.3f ms\n", ms);
  std::fflush(stdout);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
