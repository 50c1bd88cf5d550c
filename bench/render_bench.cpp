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
#include <mutex>
#include <optional>
#include <thread>

#include "agent/job_pictures.h"
#include "agent/picture_writer.h"
#include "base/fs.h"
#include "base/log.h"
#include "config/config.h"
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

// Receipts come seconds apart: between two, the pipeline's thread waits for
// the next job and the picture writer finishes its work. Both print path
// benchmarks leave the same pause between receipts (outside the timing), so
// that the kept one differs only by what keeping adds, caches and CPU
// placement included. The pause is a sleep, never a wait on the writer:
// a writer that woke the pipeline's thread would draw it onto its own CPU,
// which never happens in use.
constexpr auto kBetweenReceipts = std::chrono::milliseconds(5);
constexpr int kReceiptsPerRun = 400;

// The pause after a receipt; when its picture (image) was handed over, it
// lasts until the writer is done with it.
void betweenReceipts(int64_t image = 0) {
  std::this_thread::sleep_for(kBetweenReceipts);
  while (image && vv::agent::SharedPictureWriter().Pending(image))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Points the application directory at a folder of its own while it lives.
class PrivateConfigDir {
 public:
  PrivateConfigDir() {
    char tmpl[] = "/tmp/vv-bench-config-XXXXXX";
    dir_ = mkdtemp(tmpl);
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old;
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  ~PrivateConfigDir() {
    if (old_) setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(dir_);
  }

 private:
  std::string dir_;
  std::optional<std::string> old_;
};

// Keeps the pictures of receipts as the agent does after each job, in an
// application directory of its own; what went wrong becomes the
// benchmark's error.
class PictureKeeping : public vv::Logger {
 public:
  int64_t Keep(Raster&& drawn) {
    int64_t image = vv::agent::KeepJobPicture(*this, cfg_, std::move(drawn),
                                              {.JobID = 1, .Type = "receipt", .Printer = "Kitchen", .OK = true,
                                               .At = "2026-12-16T10:00:00Z"});
    if (!image) Log("nothing was handed over");
    return image;
  }
  void Log(std::string_view message) override {
    std::lock_guard lock(mu_);
    failed_ = message;
  }
  void Finish(benchmark::State& state) {
    vv::agent::SharedPictureWriter().Drain();
    std::lock_guard lock(mu_);
    if (!failed_.empty()) state.SkipWithError(failed_.c_str());
  }

 private:
  PrivateConfigDir dir_;
  const vv::config::Config cfg_;
  std::mutex mu_;
  std::string failed_;
};

// The print path without keeping the picture.
void BM_PrintPath576(benchmark::State& state) {
  pipeline(state, receiptJSON(), 80, [&](Raster&&) {
    state.PauseTiming();
    betweenReceipts();
    state.ResumeTiming();
  });
}

// The print path with the picture kept: everything the pipeline's thread
// does for the picture is timed (the setting, the number, the hand-over);
// the writer's encoding and file work happen during the pause, into a
// folder that fills up and then pushes the oldest picture out with each
// new one.
void BM_PrintPathKept576(benchmark::State& state) {
  PictureKeeping keeping;
  pipeline(state, receiptJSON(), 80, [&](Raster&& raster) {
    int64_t image = keeping.Keep(std::move(raster));
    state.PauseTiming();
    betweenReceipts(image);
    state.ResumeTiming();
  });
  keeping.Finish(state);
}

// The hand-over alone: what the pipeline's thread itself spends on the
// picture, apart from what the writer's work leaves in the caches for the
// next receipt.
void BM_HandOver576(benchmark::State& state) {
  PictureKeeping keeping;
  auto doc = DecodeJobDocument(receiptJSON());
  for (auto _ : state) {
    auto raster = Render(*doc, 576);
    auto start = std::chrono::steady_clock::now();
    int64_t image = keeping.Keep(std::move(*raster));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    betweenReceipts(image);
  }
  keeping.Finish(state);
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
// Wall time of the pipeline's thread, the figure a waiting receipt sees;
// several runs, since each is short, and their median is the figure.
BENCHMARK(BM_PrintPath576)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(kReceiptsPerRun)->Repetitions(5);
BENCHMARK(BM_PrintPathKept576)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(kReceiptsPerRun)->Repetitions(5);
BENCHMARK(BM_HandOver576)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(kReceiptsPerRun)->Repetitions(5);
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
