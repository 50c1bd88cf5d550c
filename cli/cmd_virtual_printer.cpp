// virtual-printer --listen ADDR --out DIR [--any] [--status CONDITION]
// [--maker TEXT] [--model TEXT]: a
// network receipt printer stand-in. Every TCP connection is one print: its
// ESC/POS bytes are decoded and the picture is saved as DIR/job-NNNN.png
// (text bytes, as payment slips send them, as DIR/job-NNNN.txt), with one
// summary line per connection on standard output. Status requests at the
// start of a connection are answered as a printer in CONDITION would (or not
// at all when it is "silent") and are not part of the job; so are the maker
// and model requests (GS I 66 and 67), answered with --maker and --model.
// Any loopback address will do (127.0.0.2:9100, 127.0.0.3:9100, ...), so
// several virtual printers can share the usual port.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <list>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/listen_address.h"
#include "base/net.h"
#include "command.h"
#include "usage.h"
#include "printer/identity.h"
#include "printer/status.h"
#include "printer/status_requests.h"
#include "render/escpos_decode.h"
#include "render/png.h"
#include "shutdown_signal.h"

namespace vv::cli {
namespace {

constexpr size_t kMaxJobBytes = size_t{64} << 20;
constexpr auto kReadSlice = std::chrono::milliseconds(200);
constexpr auto kIdleLimit = std::chrono::seconds(60);

struct PrinterOptions {
  std::string listen = "127.0.0.1:9100";
  std::string out;
  bool any = false;
  std::string status = "ok";
  std::string maker = "Vedadu";
  std::string model = "Virtual Printer";
};

// Numbers continue after the jobs already in the folder, so a restart never
// overwrites earlier prints.
int lastJobNumber(const std::filesystem::path& dir) {
  static const std::regex name(R"(job-(\d+)\.(png|txt))");
  int last = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::smatch m;
    std::string file = entry.path().filename().string();
    if (std::regex_match(file, m, name)) last = std::max(last, std::stoi(m[1].str()));
  }
  return last;
}

struct Received {
  std::string bytes;
  size_t statusRequests = 0;
  std::vector<std::string> problems;
};

// What the printer says when asked: its condition (nullopt: nothing at all),
// maker and model.
struct Answers {
  std::optional<printer::Condition> condition;
  std::string maker, model;

  // The answer to one request; empty for a request this printer ignores.
  std::string to(const printer::PrinterRequest& r) const {
    if (!condition) return "";
    if (r.kind == printer::PrinterRequest::Kind::Status) return std::string(1, char(printer::AnswerFor(*condition, r.n)));
    if (r.n == printer::kMakerRequest) return printer::InfoAnswer(maker);
    if (r.n == printer::kModelRequest) return printer::InfoAnswer(model);
    return "";
  }
};

// Reads until the peer closes, the program stops, or the peer goes quiet.
// Requests are answered as answers says.
Received receive(net::Conn& conn, const Context& ctx, const Answers& answers) {
  Received r;
  printer::StatusRequests split;
  auto lastData = std::chrono::steady_clock::now();
  while (!ctx.Err()) {
    conn.SetTimeout(kReadSlice);
    auto chunk = conn.Read();
    if (chunk) {
      for (const auto& request : split.TakeRequests(*chunk, r.bytes)) {
        ++r.statusRequests;
        if (std::string answer = answers.to(request); !answer.empty()) (void)conn.WriteAll(answer);
      }
      lastData = std::chrono::steady_clock::now();
      if (r.bytes.size() > kMaxJobBytes) {
        r.problems.push_back(fmt::format("more than {} bytes, rest dropped", kMaxJobBytes));
        return r;
      }
      continue;
    }
    if (chunk.error().Is(net::ErrEOF())) {
      split.Finish(r.bytes);
      return r;
    }
    if (!chunk.error().Is(net::ErrTimeout())) {
      r.problems.push_back(chunk.error().Message());
      return r;
    }
    if (std::chrono::steady_clock::now() - lastData > kIdleLimit) {
      r.problems.push_back("peer idle for 60 s, closed");
      return r;
    }
  }
  r.problems.push_back("stopped while receiving");
  return r;
}

class VirtualPrinter {
 public:
  VirtualPrinter(std::filesystem::path dir, const PrinterOptions& o)
      : dir_(std::move(dir)),
        status_(o.status),
        answers_{printer::ConditionFromWord(o.status), o.maker, o.model},
        next_(lastJobNumber(dir_) + 1) {}

  void serve(net::Conn conn, const Context& ctx) {
    std::string peer = conn.RemoteAddr();
    Received in = receive(conn, ctx, answers_);
    conn.Close();
    // A sender that only asked and then held its job back printed nothing.
    if (in.statusRequests > 0 && in.bytes.empty() && in.problems.empty()) {
      say(fmt::format("status asked by {}: {}, nothing printed", peer, status_));
      return;
    }
    int job = next_++;
    render::DecodedESCPOS d = render::DecodeESCPOS(in.bytes);
    std::vector<std::string> problems = std::move(in.problems);
    problems.insert(problems.end(), d.problems.begin(), d.problems.end());
    std::string files = save(job, d, problems);
    std::string line = fmt::format("job {} from {}: {} bytes, raster {}x{}, drawer {}, cut {}, file {}", job, peer,
                                   in.bytes.size(), d.raster.width, d.raster.height, d.drawer ? "yes" : "no",
                                   d.cut ? "yes" : "no", files.empty() ? "-" : files);
    if (in.statusRequests > 0) line += fmt::format(", status requests {} ({})", in.statusRequests, status_);
    if (!problems.empty()) line += fmt::format(", problems: {}", fmt::join(problems, "; "));
    say(line);
  }

  void say(const std::string& line) {
    std::lock_guard lock(out_);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
  }

 private:
  // Saves the picture and the text of one job; returns the files written.
  std::string save(int job, const render::DecodedESCPOS& d, std::vector<std::string>& problems) {
    std::vector<std::string> written;
    auto base = dir_ / fmt::format("job-{:04d}", job);
    if (d.raster.height > 0) {
      std::string path = base.string() + ".png";
      if (auto w = render::WritePNG(d.raster, path); w) written.push_back(path);
      else problems.push_back(w.error().Message());
    }
    if (!d.text.empty()) {
      std::string path = base.string() + ".txt";
      if (auto w = fs::WriteFileAtomic(path, d.text); w) written.push_back(path);
      else problems.push_back(w.error().Message());
    }
    return fmt::format("{}", fmt::join(written, " "));
  }

  std::filesystem::path dir_;
  std::string status_;
  Answers answers_;
  std::atomic<int> next_;
  std::mutex out_;
};

int runVirtualPrinter(const PrinterOptions& o) {
  auto address = net::ParseListenAddress(o.listen);
  if (!address) {
    std::cerr << "virtual-printer: " << address.error().Message() << "\n";
    return kExitUsage;
  }
  if (!o.any && !net::IsLoopbackHost(address->host)) {
    std::cerr << "virtual-printer: refusing to listen on " << o.listen
              << ", which is not a loopback address (add --any to allow it)\n";
    return kExitUsage;
  }
  std::error_code ec;
  std::filesystem::create_directories(o.out, ec);
  if (ec) {
    std::cerr << "virtual-printer: create " << o.out << ": " << ec.message() << "\n";
    return kExitFailure;
  }
  BlockShutdownSignals();
  Context ctx = ShutdownContext();
  auto listener = net::Listener::Listen(o.listen);
  if (!listener) {
    std::cerr << "virtual-printer: " << listener.error().Message() << "\n";
    return kExitFailure;
  }
  VirtualPrinter printer(o.out, o);
  printer.say("listening on " + listener->Addr());
  // One thread per connection; finished ones are joined as new ones come so
  // that a long session does not pile them up.
  struct Connection {
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread;
  };
  std::list<Connection> connections;
  for (;;) {
    auto conn = listener->Accept(ctx);
    if (!conn) break;
    std::erase_if(connections, [](const Connection& c) { return c.done->load(); });
    Connection& c = connections.emplace_back();
    c.thread = std::jthread([&printer, &ctx, done = c.done, conn = std::move(*conn)]() mutable {
      printer.serve(std::move(conn), ctx);
      *done = true;
    });
  }
  listener->Close();
  connections.clear();  // joins: each connection notices the stop within a read slice
  if (!ctx.Err()) return kExitFailure;
  std::cerr << "virtual-printer: stopped\n";
  return kExitOK;
}

const Registrar registrar("virtual-printer", [](CLI::App& root) -> std::function<int()> {
  auto* cmd = root.add_subcommand("virtual-printer",
                                  "Act as a network receipt printer: save what each connection prints as a PNG");
  auto o = std::make_shared<PrinterOptions>();
  cmd->add_option("--listen", o->listen, "Address to listen on; port 0 picks a free one")
      ->type_name("ADDRESS")
      ->capture_default_str();
  cmd->add_option("--out", o->out, "Folder for the job-NNNN.png files")->type_name("DIR")->required();
  cmd->add_flag("--any", o->any, "Allow a non-loopback listen address");
  OneOf(cmd->add_option("--status", o->status, "What to answer status requests with (silent: nothing)"),
        {"ok", "near-end", "paper-end", "cover-open", "error", "silent"})
      ->capture_default_str();
  Example(cmd, "virtual-printer --listen 127.0.0.1:9100 --out /tmp/receipts");
  cmd->add_option("--maker", o->maker, "Maker name to answer the maker request (GS I 66) with")->capture_default_str();
  cmd->add_option("--model", o->model, "Model name to answer the model request (GS I 67) with")->capture_default_str();
  return [o] { return runVirtualPrinter(*o); };
});

}  // namespace
}  // namespace vv::cli
