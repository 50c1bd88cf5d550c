// The jobs command, run as a child process over a kept-jobs index that
// holds what a hostile server could send as a job's type and error.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/fs.h"
#include "test_process.h"

namespace vv::cli {
namespace {

using testing::Home;
using testing::RunCLI;

TEST(JobsCLI, TextFromTheServerIsPrintedWithItsControlCharactersEscaped) {
  Home home;
  const std::string dir = home.Dir() + "/config/VedaduVevad/job-pictures";
  std::filesystem::create_directories(dir);
  // A window title, a screen clear, a forged second line, a C1 control.
  ASSERT_TRUE(fs::WriteFileAtomic(dir + "/index.json", R"({"jobs": [{"image": 5, "job_id": 9,
      "type": "receipt\u001b]0;owned\u0007\u001b[2J\nFAKE\tline", "printer": "Till\u009b1m",
      "ok": false, "error": "paper\r\nout", "at": "2026-01-02T03:04:05Z", "bytes": 1}]})"));
  auto jobs = RunCLI({"jobs"}, home.Env());
  ASSERT_EQ(jobs.exitCode, 0) << jobs.err;
  EXPECT_EQ(jobs.out, "2026-01-02T03:04:05Z\t#9\treceipt\\x1b]0;owned\\a\\x1b[2J\\nFAKE\\tline\tfailed: paper\\r\\nout\t"
                      "Till\\u009b1m\t" + dir + "/5.png\n");
}

}  // namespace
}  // namespace vv::cli
