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
#include "agent/picture_writer.h"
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

// after, when set, gets each receipt's picture once it is encoded, to keep.
void pipeline(benchmark::State& state, const std::string& json, int paper,
              const std::function<void(Raster&&)>& after = nullptr) {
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
    if (after) after(std::move(*raster));
  }
}

// The print path with the picture kept as the agent keeps it: the drawn
// receipt is handed to the background writer. Between receipts, outside the
// timing, the writer finishes, so every picture is written into a folder
// that is already full (each pushes the oldest out) and none is dropped.
// Wall time, since what counts is how long a receipt waits for its picture.
void BM_PrintPathKept576(benchmark::State& state) {
  char tmpl[] = "/tmp/vv-bench-pictures-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  vv::agent::JobPictures store(dir + "/job-pictures");
  vv::agent::PictureWriter writer;
  vv::agent::KeptJob job{.JobID = 1, .Type = "receipt", .Printer = "Kitchen", .OK = true, .At = "2026-12-16T10:00:00Z"};
  std::string failed;
  pipeline(state, receiptJSON(), 80, [&](Raster&& raster) {
    job.Image = vv::agent::NewPictureNumber();
    vv::agent::PictureTask task{.store = store, .drawn = std::move(raster), .job = job,
                                .wanted = [] { return true; },
                                .failed = [&](std::string_view why) { failed = why; }};
    if (!writer.Hand(std::move(task))) failed = "the writer's queue was full";
    state.PauseTiming();
    writer.Drain();
    state.ResumeTiming();
  });
  if (!failed.empty()) state.SkipWithError(failed.c_str());
  std::filesystem::remove_all(dir);
}

// The same path without a picture, timed the same way.
void BM_PrintPath576(benchmark::State& state) {
  pipeline(state, receiptJSON(), 80, [&](Raster&&) {
    state.PauseTiming();
    state.ResumeTiming();
  });
}

// What keeping a picture costs in all, on whichever thread: encoding the
// PNG and writing the files.
void BM_KeepPicture576(benchmark::State& state) {
  char tmpl[] = "/tmp/vv-bench-pictures-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  vv::agent::JobPictures store(dir + "/job-pictures");
  vv::agent::KeptJob job{.JobID = 1, .Type = "receipt", .Printer = "Kitchen", .OK = true, .At = "2026-12-16T10:00:00Z"};
  auto doc = DecodeJobDocument(receiptJSON());
  auto raster = Render(*doc, 576);
  for (auto _ : state)
    if (auto kept = store.Keep(*raster, job); !kept) state.SkipWithError(kept.error().Message().c_str());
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
BENCHMARK(BM_PrintPath576)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PrintPathKept576)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_KeepPicture576)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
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
