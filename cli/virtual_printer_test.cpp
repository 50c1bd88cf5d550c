// The virtual printer, run as a child process and fed over loopback TCP.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "base/context.h"
#include "base/fs.h"
#include "base/net.h"
#include "base/proc.h"
#include "base/test_child_process.h"
#include "render/escpos.h"
#include "render/job_document.h"
#include "render/png.h"
#include "render/render.h"

namespace vv::cli {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// VV_BIN_DIR names the directory holding the program; without it the path is relative, so the
// tests must then run from the directory that contains build/bin.
std::string cliPath() {
  const char* d = std::getenv("VV_BIN_DIR");
  return std::string(d ? d : "build/bin") + "/vedadu-vevad-cli";
}

// The program in the background, its standard output read line by line.
class Child : public test_support::ChildProcess {
 public:
  // Standard error is inherited, so line() sees standard output alone and the child's diagnostics
  // appear among the test's own output.
  explicit Child(std::vector<std::string> args)
      : ChildProcess(withProgram(std::move(args)), {}, Stderr::kInherited) {}
  // The next line, or "" at the end.
  std::string line() { return ReadLine().value_or(""); }
  // Sends sig and returns the exit status (-1 when it did not exit in 10 s).
  int stop(int sig) { return StopWith(sig).value_or(-1); }

 private:
  // Static because it runs while the base class's constructor arguments are being built, before
  // any part of the object exists.
  static std::vector<std::string> withProgram(std::vector<std::string> args) {
    args.insert(args.begin(), cliPath());
    return args;
  }
};

// Each test gets a fresh temporary directory, starts a Child on it, learns the port through
// start() and then sends jobs. One connection gives one line of output, so a test reads a line
// after each send; skipping one would check the next job against the wrong report.
class VirtualPrinterCLI : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
    char tmpl[] = "/tmp/vv-vprinter-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Starts the printer on a free loopback port; returns its address.
  std::string start(Child& c) {
    // Must come before any other read, since it consumes the child's first line. Waiting for that
    // line also means nobody dials before the port is known. The match points into `first`, which
    // therefore has to be a named string that outlives it.
    std::string first = c.line();
    std::smatch m;
    std::regex re(R"(listening on (127\.0\.0\.1:\d+))");
    EXPECT_TRUE(std::regex_match(first, m, re)) << first;
    return m[1].str();
  }

  // A payload containing zero bytes needs the s suffix: a plain literal converts to a string_view
  // that ends at its first \x00. The assertions return from this function only, so the calling
  // test carries on after a failure here.
  void send(const std::string& addr, std::string_view bytes) {
    auto conn = net::Dial(Context::Background(), addr, 5s);
    ASSERT_TRUE(conn) << conn.error().Message();
    conn->SetTimeout(5s);
    ASSERT_TRUE(conn->WriteAll(bytes));
    conn->Close();
  }

  // SetUp creates only the parent, so unless a test makes this directory itself the printer has
  // to.
  std::string out() const { return dir_ + "/jobs"; }
  std::string dir_;
};

TEST_F(VirtualPrinterCLI, SavesEachConnectionAsAPicture) {
  Child c({"virtual-printer", "--listen", "127.0.0.1:0", "--out", out()});
  std::string addr = start(c);

  auto doc = render::DecodeJobDocument(
      R"({"v":1,"drawer":true,"cut":true,"blocks":[{"t":"text","text":"Кафе","size":"large"},{"t":"row","left":"ჩაი","right":"3.00"}]})");
  ASSERT_TRUE(doc);
  auto raster = render::Render(*doc, 384);
  ASSERT_TRUE(raster);
  std::string bytes = render::Encode(*raster, *doc);
  send(addr, bytes);
  std::string line = c.line();
  EXPECT_NE(line.find("job 1 from 127.0.0.1:"), std::string::npos) << line;
  EXPECT_NE(line.find(std::to_string(bytes.size()) + " bytes, raster 384x" + std::to_string(raster->height) +
                      ", drawer yes, cut yes, file " + out() + "/job-0001.png"),
            std::string::npos)
      << line;
  EXPECT_EQ(line.find("problems"), std::string::npos) << line;
  auto png = render::ReadPNG(out() + "/job-0001.png");
  ASSERT_TRUE(png);
  // The saved picture is pure black and white: a rendered 127 must come back as 0, and 128 as 255.
  for (size_t i = 0; i < png->pixels.size(); ++i)
    ASSERT_EQ(png->pixels[i], raster->pixels[i] < 128 ? 0 : 255) << i;

  // A payment slip in text mode is kept as text.
  send(addr, "\x1B@APPROVED 12.00\n\x1B" "d\x03\x1DV\x01"s);
  line = c.line();
  EXPECT_NE(line.find("job 2 "), std::string::npos) << line;
  EXPECT_NE(line.find("drawer no, cut yes, file " + out() + "/job-0002.txt"), std::string::npos) << line;
  // Only the text survives: the initialise, feed (ESC d 3) and cut commands leave nothing in the
  // file, not even blank lines for the feed.
  EXPECT_EQ(fs::ReadFile(out() + "/job-0002.txt").value_or(""), "APPROVED 12.00\n");

  // Garbage is reported on the line and the printer carries on.
  send(addr, "\x1B!\x01\x1Dv0\x00\x48\x00\x80\x00\xFF"s);
  line = c.line();
  EXPECT_NE(line.find("job 3 "), std::string::npos) << line;
  // ESC ! is skipped as two bytes, so its argument 01 at offset 2 is reported separately. The
  // raster header at offset 3 announces 0x48 = 72 bytes per row and 0x80 = 128 rows, but a single
  // data byte follows, so not even one row is complete.
  EXPECT_NE(line.find(
                      "problems: unknown command 1B 21 at byte 0; unexpected byte 01 at byte 2; "
                      "truncated raster band at byte 3: 0 of 128 rows"),
            std::string::npos)
      << line;
  // A connection that sends nothing still uses up a job number, but writes no file.
  send(addr, "");
  line = c.line();
  EXPECT_NE(line.find("job 4 "), std::string::npos) << line;
  EXPECT_NE(line.find("0 bytes, raster 0x0, drawer no, cut no, file -"), std::string::npos) << line;

  EXPECT_EQ(c.stop(SIGTERM), 0);
}

TEST_F(VirtualPrinterCLI, ContinuesNumberingAfterEarlierJobsAndStopsOnInterrupt) {
  std::filesystem::create_directories(out());
  // The content is no real PNG: the name alone must move the numbering on, from 7 to 8.
  ASSERT_TRUE(fs::WriteFileAtomic(out() + "/job-0007.png", "earlier"));
  Child c({"virtual-printer", "--listen", "127.0.0.1:0", "--out", out()});
  std::string addr = start(c);
  send(addr, render::Encode(render::Raster(576, 3), render::Document{}));
  EXPECT_NE(c.line().find("job 8 "), std::string::npos);
  EXPECT_EQ(fs::ReadFile(out() + "/job-0007.png").value_or(""), "earlier");
  EXPECT_TRUE(std::filesystem::exists(out() + "/job-0008.png"));
  EXPECT_EQ(c.stop(SIGINT), 0);
}

TEST_F(VirtualPrinterCLI, StopsWhileAPeerKeepsItsConnectionOpen) {
  Child c({"virtual-printer", "--listen", "127.0.0.1:0", "--out", out()});
  std::string addr = start(c);
  auto conn = net::Dial(Context::Background(), addr, 5s);
  ASSERT_TRUE(conn);
  // Its answer to a status request shows it is reading this connection.
  conn->SetTimeout(10s);
  ASSERT_TRUE(conn->WriteAll("\x10\x04\x01"));
  auto answer = conn->Read();
  ASSERT_TRUE(answer && !answer->empty());
  // Leaves a job begun but unfinished; conn stays in scope, so the connection is still open when
  // the signal arrives.
  ASSERT_TRUE(conn->WriteAll("\x1B@"));
  EXPECT_EQ(c.stop(SIGTERM), 0);
}

TEST_F(VirtualPrinterCLI, RefusesNonLoopbackAddressesWithoutAny) {
  // Which hosts are loopback is the shared address parser's to test.
  auto [ctx, cancel] = WithTimeout(Context::Background(), 30s);
  // A refused command exits by itself; the context's 30 s bound the wait should it start listening
  // instead.
  auto outside = proc::Run(ctx, {.argv = {cliPath(), "virtual-printer", "--listen", "0.0.0.0:0", "--out", out()}});
  EXPECT_EQ(outside.exitCode, 2);
  EXPECT_EQ(outside.err,
            "virtual-printer: refusing to listen on 0.0.0.0:0, which is not a loopback address (add --any to allow it)\n");
  // The address is acceptable here, so the missing --out is what makes it fail.
  EXPECT_EQ(proc::Run(ctx, {.argv = {cliPath(), "virtual-printer", "--listen", "127.0.0.1:0"}}).exitCode, 2);
  auto jammed = proc::Run(ctx, {.argv = {cliPath(), "virtual-printer", "--listen", "127.0.0.1:0", "--out", out(),
                                         "--status", "jammed"}});
  EXPECT_EQ(jammed.exitCode, 2);
  EXPECT_NE(jammed.err.find("--status: jammed not in"), std::string::npos) << jammed.err;
}

}  // namespace
}  // namespace vv::cli
