// Loading, saving and changing the configuration file.
#include "config/config.h"

#include <mutex>

#include "base/fs.h"
#include "base/json_codec.h"
#include "base/text.h"

namespace vv::config {
namespace {

// Serialises every read-modify-write of the file inside this process (the
// file lock below does it between processes).
std::mutex& updateLock() {
  static std::mutex m;
  return m;
}

// A loaded file, plus the bytes of a file that did not decode (which the
// next save would otherwise destroy).
struct LoadedFile {
  std::string path;
  Config config;
  std::optional<std::string> undecodable;
};

Result<LoadedFile> loadFile() {
  auto path = FilePath();
  if (!path) return Fail(path.error());
  LoadedFile out{*path, {}, std::nullopt};
  auto bytes = fs::ReadFile(*path);
  if (!bytes) {
    if (fs::IsNotExist(bytes.error())) return out;
    return Fail(bytes.error());
  }
  // A broken file counts as no file: the agent must still start and can be
  // paired again. Its bytes are kept for the backup in Update.
  if (auto r = json::DecodeInto(*bytes, out.config); !r) {
    out.config = Config{};
    if (!text::TrimSpace(*bytes).empty()) out.undecodable = std::move(*bytes);
    return out;
  }
  out.config.MigratePaymentTerminals();
  return out;
}

Result<> saveTo(const std::string& path, const Config& c) { return writeFileAtomic(path, EncodeConfig(c)); }

}  // namespace

std::string EncodeConfig(const Config& c) { return json::EncodeIndent(c); }

int Config::NormalizedUpdateHour() const {
  return UpdateInstallHour >= 0 && UpdateInstallHour <= 23 ? UpdateInstallHour : 3;
}

int NormalizedUpdateHour(const Config* c) { return c ? c->NormalizedUpdateHour() : 3; }
bool UpdateAutoCheckEnabled(const Config* c) { return c ? c->UpdateAutoCheckEnabled() : true; }

Result<> writeFileAtomic(const std::string& path, std::string_view data) {
  return fs::WriteFileAtomic(path, data);
}

Result<> Config::Save() const {
  auto path = FilePath();
  if (!path) return Fail(path.error());
  return saveTo(*path, *this);
}

Result<Config> Load() {
  auto loaded = loadFile();
  if (!loaded) return Fail(loaded.error());
  return std::move(loaded->config);
}

Updated Update(const std::function<void(Config&)>& fn) {
  std::lock_guard lock(updateLock());
  // Other processes (the CLI beside a running agent, the desktop program)
  // change the file too: their read-modify-write must not interleave with ours.
  auto path = FilePath();
  if (!path) return {std::nullopt, path.error()};
  auto fileLock = fs::FileLock::Exclusive(*path + ".lock");
  if (!fileLock) return {std::nullopt, fileLock.error()};
  auto loaded = loadFile();
  if (!loaded) return {std::nullopt, loaded.error()};
  Config& c = loaded->config;
  fn(c);
  if (loaded->undecodable) {
    // Keep the old bytes beside the file; if that fails, leave the old file
    // in place rather than lose what it held.
    if (auto r = writeFileAtomic(loaded->path + ".bad", *loaded->undecodable); !r)
      return {std::move(c), Error::Wrap(r.error(), "keep undecodable config")};
  }
  auto saved = saveTo(loaded->path, c);
  if (!saved) return {std::move(c), saved.error()};
  return {std::move(c), std::nullopt};
}

}  // namespace vv::config
