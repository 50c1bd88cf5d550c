/*
 * Drives the shell with an event hub, a memory logger and a fake xdg-open. The first test reads
 * its results once the shell is destroyed, since destruction finishes the queued work. The fixture
 * makes a temporary folder with the fake script the whole PATH, and the second test waits for the
 * process's thread count to fall back before reading what the script wrote.
 */
#include "webui/headless_shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/fs.h"

namespace vv::webui {
namespace {

using namespace std::chrono_literals;
namespace fsys = std::filesystem;

TEST(HeadlessShell, EmitsToPagesQuitsAndRunsMainThreadWorkInOrder) {
  EventHub hub;
  MemoryLogger log;
  std::atomic<int> quits = 0;
  auto stream = hub.Open();
  std::vector<int> order;
  std::thread::id mainThread;
  {
    // The inner scope joins the shell's thread at its end, so order and mainThread are read below
    // without a lock.
    HeadlessShell shell(hub, log, [&] { ++quits; });
    EXPECT_FALSE(shell.HasWindow());
    shell.Emit("state", R"({"paired":true})");
    EXPECT_EQ(stream->Next(1s), "event: state\ndata: {\"paired\":true}\n\n");
    for (int i = 0; i < 50; ++i)
      shell.RunOnMainThread([&, i] {
        order.push_back(i);
        mainThread = std::this_thread::get_id();
      });
    shell.Quit();
  }  // destruction runs what was queued
  EXPECT_EQ(quits, 1);
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  EXPECT_NE(mainThread, std::this_thread::get_id());
}

class FakeXdgOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vv-shell-XXXXXX";
    dir_ = mkdtemp(tmpl);
    const std::string script = dir_ + "/xdg-open";
    // One line per argument, appended, so a second run or an extra argument would show up in the
    // file.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " << dir_ << "/opened\n";
    chmod(script.c_str(), 0755);
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    setenv("PATH", dir_.c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", oldPath_.c_str(), 1);
    fsys::remove_all(dir_);
  }
  // Polls for up to 500 x 10 ms = 5 seconds, then returns whatever is there, or an empty string
  // without a file.
  std::string opened(size_t lines) {
    for (int i = 0; i < 500; ++i) {
      auto text = fs::ReadFile(dir_ + "/opened");
      if (text && size_t(std::count(text->begin(), text->end(), '\n')) >= lines) return *text;
      std::this_thread::sleep_for(10ms);
    }
    auto text = fs::ReadFile(dir_ + "/opened");
    return text ? *text : "";
  }
  std::string dir_, oldPath_;
};

size_t threadCount() {
  return size_t(std::distance(fsys::directory_iterator("/proc/self/task"), fsys::directory_iterator()));
}

// Every run of xdg-open has its own thread: once the count is back to what
// it was, every run started has ended and written what it was given.
bool runsEnded(size_t threadsBefore) {
  for (int i = 0; i < 3000; ++i) {
    if (threadCount() <= threadsBefore) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST_F(FakeXdgOpen, OpenURLLogsTheAddressAndHandsOnlyWebAddressesToXdgOpen) {
  EventHub hub;
  MemoryLogger log;
  HeadlessShell shell(hub, log, [] {});
  // Taken after the shell has started its own thread, which lives until the test ends and so
  // belongs in the baseline.
  const size_t threadsBefore = threadCount();
  shell.OpenURL("file:///etc/passwd");
  shell.OpenURL("--help");
  shell.OpenURL("https://orvena.example/support?lang=ka");
  // Waiting for the runs to end first matters: opened(1) returns at the first line and could miss
  // a later, unwanted one.
  ASSERT_TRUE(runsEnded(threadsBefore));
  EXPECT_EQ(opened(1), "https://orvena.example/support?lang=ka\n");
  EXPECT_TRUE(log.Contains("open in a browser: https://orvena.example/support?lang=ka"));
  EXPECT_TRUE(log.Contains("open in a browser: file:///etc/passwd"));
}

}  // namespace
}  // namespace vv::webui
