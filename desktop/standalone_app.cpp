/*
 * Answers the page's commands and the shell's life cycle from one object, so a Quit command from
 * the page and a Quit() call from outside end in the same method. Attach must run before anything
 * that shows, hides or quits, because those calls go through the shell pointer stored there. The
 * reported state is fixed apart from the version: English, not paired, Linux.
 */
#include "standalone_app.h"

#include "base/build_settings.h"

namespace vv::desktop {
namespace {

class StandaloneApp : public AppPort, public app::CommandTarget {
 public:
  explicit StandaloneApp(Logger& log) : log_(log) {}

  app::CommandTarget& Commands() override { return *this; }
  Result<std::string> Call(std::string_view name, std::string_view) override {
    if (name == "State")
      return std::string(R"({"lang":"en","version":")") + build::kVersion + R"(","paired":false,"os":"linux"})";
    if (name == "HideWindow") {
      HideWindow();
      // The result is JSON text, so a command without a value answers null.
      return std::string("null");
    }
    if (name == "Quit") {
      Quit();
      return std::string("null");
    }
    return std::unexpected(Error::New("unknown command " + std::string(name)));
  }

  void Attach(app::Shell& shell) override {
    shell_ = &shell;
    app::MenuLabels l{"○ Not connected", "Open application", "Settings", "About", "Quit",
                      "About Vedadu Vevad", "Hide Vedadu Vevad", "Hide Others", "Show All", "Quit Vedadu Vevad",
                      "Edit", "Undo", "Redo", "Cut", "Copy", "Paste", "Select All",
                      "Window", "Minimize", "Zoom", "Bring All to Front"};
    shell.SetMenuLabels(l);
    shell.SetTrayTooltip("Vedadu Vevad — ○ Not connected");
  }
  void Started(bool show) override {
    if (show) ShowWindow();
  }
  void ShowWindow() override { shell_->ShowWindow(); }
  void HideWindow() override { shell_->HideWindow(); }
  void OpenTab(const std::string& tab) override {
    ShowWindow();
    shell_->Emit("navigate", "\"" + tab + "\"");
  }
  bool Quitting() const override { return quitting_; }
  void Quit() override {
    // Set before the shell is told to quit, so code that asks Quitting() during that call already
    // gets true.
    quitting_ = true;
    shell_->Quit();
  }
  void Shutdown() override {
    // Set here too, so Quitting() also holds when shutdown comes without Quit().
    quitting_ = true;
    log_.Log("shutdown");
  }

 private:
  Logger& log_;
  app::Shell* shell_ = nullptr;
  std::atomic<bool> quitting_{false};
};

}  // namespace

std::unique_ptr<AppPort> NewStandaloneApp(Logger& log) { return std::make_unique<StandaloneApp>(log); }

}  // namespace vv::desktop
