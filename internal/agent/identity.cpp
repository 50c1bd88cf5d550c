/*
 * Tells who this device is and whether it is paired. One mutex guards the version text, which
 * UserAgent joins with two words fixed at compile time. ShowsPaired remembers the last full token
 * lookup, which IsPaired repeats on every call. forget undoes a pairing: the token goes first,
 * then the device fields, then the job pictures.
 */
#include "agent/identity.h"

#include <mutex>
#include <optional>

#include "agent/job_pictures.h"
#include "config/secret.h"

namespace vv::agent {

namespace {
std::mutex versionMu;
std::string& versionText() {
  static std::string v = "dev";
  return v;
}
}  // namespace

std::string Version() {
  std::lock_guard lk(versionMu);
  return versionText();
}

void SetVersion(std::string v) {
  std::lock_guard lk(versionMu);
  versionText() = std::move(v);
}

const char* OSWord() {
#if defined(__APPLE__)
  return "macos";
#else
  return "linux";
#endif
}

const char* ArchWord() {
#if defined(__aarch64__) || defined(__arm64__)
  return "arm64";
#else
  return "amd64";
#endif
}

std::string UserAgent() { return "VedaduVevad/" + Version() + " (" + OSWord() + "; " + ArchWord() + ")"; }

const Error& ErrNotPaired() {
  static const Error e = Error::Sentinel("agent is not paired");
  return e;
}

bool IsPaired(const config::Config* cfg) {
  if (!cfg || cfg->DeviceID <= 0 || cfg->Server.empty()) return false;
  return config::LoadToken().has_value();
}

bool ShowsPaired(const config::Config* cfg) {
  if (!cfg || cfg->DeviceID <= 0 || cfg->Server.empty()) return false;
  // A valid token file answers at once and leaves the remembered answer as it is.
  if (config::TokenFileValid()) return true;
  struct Answer {
    int64_t deviceID = 0;
    std::string server;
    uint64_t tokenChanges = 0;
    bool found = false;
  };
  static std::mutex mu;
  static std::optional<Answer> last;
  // Read before the lookup: if this process changes the token while LoadToken runs, the answer is
  // stored under the old count and the next call asks again. The mutex is free meanwhile, so a
  // slow lookup holds up no caller waiting for it.
  const uint64_t changes = config::TokenChanges();
  {
    std::lock_guard lk(mu);
    if (last && last->deviceID == cfg->DeviceID && last->server == cfg->Server && last->tokenChanges == changes)
      return last->found;
  }
  bool found = config::LoadToken().has_value();
  std::lock_guard lk(mu);
  last = Answer{cfg->DeviceID, cfg->Server, changes, found};
  return found;
}

void forget() {
  config::DeleteToken();
  (void)config::Update([](config::Config& c) {
    c.DeviceID = 0;
    c.DeviceName.clear();
    c.VenueName.clear();
    c.VenueLogoURL.clear();
    c.Printer.clear();
  });
  // The pictures show this venue's receipts: they go with the pairing.
  (void)ForgetJobPictures();
}

}  // namespace vv::agent
