#pragma once
// Test support: a Shell that records every call, and an App in a private
// home with a stand-in printer list, its login start in that home, and the
// program posing as an installed copy.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/test_server.h"
#include "app/app.h"
#include "base/json.h"
#include "printer/cups_fixture.h"
#include "service/xdg_autostart.h"

namespace vv::app::testing {

class FakeShell : public Shell {
 public:
  bool window = true;

  bool HasWindow() const override { return window; }
  void ShowWindow() override { record("ShowWindow"); }
  void HideWindow() override { record("HideWindow"); }
  void SetTrayStatus(const std::string& label) override { record("SetTrayStatus " + label); }
  void SetTrayTooltip(const std::string& tooltip) override { record("SetTrayTooltip " + tooltip); }
  void SetMenuLabels(const MenuLabels& labels) override {
    std::lock_guard lk(mu_);
    labels_ = labels;
    calls_.push_back("SetMenuLabels");
  }
  void SetTrayVisible(bool visible) override { record(std::string("SetTrayVisible ") + (visible ? "on" : "off")); }
  void Emit(std::string_view event, std::string_view json) override {
    std::lock_guard lk(mu_);
    events_.push_back({std::string(event), std::string(json)});
    calls_.push_back("Emit " + std::string(event));
    cv_.notify_all();
  }
  void OpenURL(const std::string& url) override { record("OpenURL " + url); }
  void SetAppearance(Appearance a) override {
    record(std::string("SetAppearance ") +
           (a == Appearance::Dark ? "dark" : a == Appearance::Light ? "light" : "system"));
  }
  void SetDockVisible(bool visible) override { record(std::string("SetDockVisible ") + (visible ? "on" : "off")); }
  void RunOnMainThread(std::function<void()> fn) override {
    record("RunOnMainThread");
    fn();
  }
  void Quit() override { record("Quit"); }
  Result<std::optional<std::string>> PrepareRestart() override {
    record("PrepareRestart");
    return std::optional<std::string>();
  }
  void RestartAbandoned() override { record("RestartAbandoned"); }

  struct Event {
    std::string name, json;
  };

  std::vector<std::string> Calls() {
    std::lock_guard lk(mu_);
    return calls_;
  }
  std::vector<Event> Events(const std::string& name) {
    std::lock_guard lk(mu_);
    std::vector<Event> out;
    for (auto& e : events_)
      if (e.name == name) out.push_back(e);
    return out;
  }
  MenuLabels Labels() {
    std::lock_guard lk(mu_);
    return labels_;
  }
  void Clear() {
    std::lock_guard lk(mu_);
    calls_.clear();
    events_.clear();
  }
  // Waits until pred holds for the recorded events (or the time is up).
  bool WaitFor(const std::function<bool(const std::vector<Event>&)>& pred,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, limit, [&] { return pred(events_); });
  }
  // Waits until the newest "state" event satisfies pred.
  bool WaitForState(const std::function<bool(const json::Value&)>& pred,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return WaitFor(
        [&](const std::vector<Event>& events) {
          for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->name != "state") continue;
            auto v = json::Parse(it->json);
            return v && pred(*v);
          }
          return false;
        },
        limit);
  }

 private:
  void record(std::string call) {
    std::lock_guard lk(mu_);
    calls_.push_back(std::move(call));
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> calls_;
  std::vector<Event> events_;
  MenuLabels labels_;
};

// Polls pred until it holds or the time is up.
inline bool Eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Member access on parsed answers.
inline const json::Value& At(const json::Value& v, std::string_view key) {
  static const json::Value null;
  const json::Value* m = v.Find(key);
  return m ? *m : null;
}
inline std::string Text(const json::Value& v, std::string_view key) { return At(v, key).text; }
inline bool Flag(const json::Value& v, std::string_view key) { return At(v, key).boolean; }
inline std::vector<std::string> Keys(const json::Value& v) {
  std::vector<std::string> keys;
  for (auto& [k, _] : v.members) keys.push_back(k);
  return keys;
}
inline std::vector<std::string> Strings(const json::Value& v) {
  std::vector<std::string> out;
  for (auto& item : v.items) out.push_back(item.text);
  return out;
}

// How many lines of log contain needle.
inline size_t CountLines(MemoryLogger& log, std::string_view needle) {
  size_t n = 0;
  for (auto& l : log.Lines()) n += l.find(needle) != std::string::npos;
  return n;
}

class AppTest : public ::testing::Test {
 protected:
  // No printing system unless a test sets up queues (SetQueues): the test
  // environment points CUPS_SERVER where nothing listens, and the private
  // home puts that back afterwards.
  ~AppTest() override { app.reset(); }

  // A private scheduler with one raw queue per line, in that order.
  void SetQueues(const std::string& lines) {
    auto server = printer::CupsServer::Start();
    ASSERT_TRUE(server) << server.error().Message();
    cups = std::move(*server);
    std::istringstream names(lines);
    for (std::string name; std::getline(names, name);)
      if (!name.empty()) {
        auto added = cups->AddRawQueue(name, 1);
        ASSERT_TRUE(added) << name << ": " << added.error().Message();
      }
    setenv("CUPS_SERVER", cups->Server().c_str(), 1);
  }

  // Builds the App (once) with the program at programPath.
  App& MakeApp(std::string programPath = "/usr/bin/vedadu-vevad") {
    Options o;
    o.executable = [programPath] { return programPath; };
    o.hostname = [this] { return hostname; };
    o.autostart = &autostart;
    o.version = "1.2.3";
    o.buildDate = "2026-12-01";
    o.defaultServer = "https://api.example.test";
    o.supportSite = "https://www.example.test";
    o.dnssd = dnssd;
    o.lockRetryClock = lockRetryClock;
    app = std::make_unique<App>(log, "en", o);
    return *app;
  }

  // Calls a command; its parsed answer (null for failures, which fail the test).
  json::Value Call(std::string_view name, std::string_view args = "") {
    auto r = app->Call(name, args);
    EXPECT_TRUE(r) << name << ": " << (r ? "" : r.error().Message());
    if (!r) return {};
    auto v = json::Parse(*r);
    EXPECT_TRUE(v) << *r;
    return v ? *v : json::Value{};
  }

  agent::testing::PrivateHome home;
  MemoryLogger log;
  FakeShell shell;
  service::XdgAutostart autostart;
  std::string hostname = "till-host";
  printer::DnsSdClient* dnssd = nullptr;  // the system's when not set
  Clock* lockRetryClock = nullptr;        // the real one when not set
  std::unique_ptr<App> app;
  std::unique_ptr<printer::CupsServer> cups;
};

}  // namespace vv::app::testing
