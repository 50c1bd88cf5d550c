// Self-update as the service offers it: one published release at a time,
// described by the manifest at /print-agent/update-manifest and downloaded
// from /print-agent/releases/VERSION/FILENAME. Faults make a download end
// halfway or the manifest carry a wrong digest; the general faults (with a
// path prefix of /print-agent/) answer the manifest with 404 or 500.
#include "sandbox/releases.h"

#include <openssl/evp.h>

#include <filesystem>

#include "base/fs.h"
#include "base/text.h"
#include "sandbox/faults.h"
#include "sandbox/reply.h"
#include "update/manifest.h"
#include "update/verify.h"
#include "update/version.h"

namespace vv::sandbox {
namespace {

constexpr int64_t kMaxReleaseBytes = int64_t{1} << 30;
constexpr const char* kManifestPath = "/print-agent/update-manifest";
constexpr const char* kReleasesPath = "/print-agent/releases/";

struct PublishRequest {
  std::string version, channel = "stable", file, filename, name, notes, platform, arch;
  static auto jsonFields() {
    using T = PublishRequest;
    return std::tuple{json::F("version", &T::version),   json::F("channel", &T::channel),
                      json::F("file", &T::file),         json::F("filename", &T::filename),
                      json::F("name", &T::name),         json::F("notes", &T::notes),
                      json::F("platform", &T::platform), json::F("arch", &T::arch)};
  }
};

struct ReleaseFaultRequest {
  std::optional<bool> wrong_digest;
  std::optional<int> drop_downloads;
  static auto jsonFields() {
    using T = ReleaseFaultRequest;
    return std::tuple{json::F("wrong_digest", &T::wrong_digest), json::F("drop_downloads", &T::drop_downloads)};
  }
};

std::string sha256Base64(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  return update::EncodeBase64(std::string(reinterpret_cast<char*>(md), len));
}

Reply releaseReply(const State& state) {
  return JSONReply("{\"release\":" + (state.release ? json::Encode(*state.release) : std::string("null")) + "}");
}

// Reads the file outside the store's lock, then publishes it.
Reply publish(Store& store, const PublishRequest& body) {
  if (!update::ParseVersion(body.version))
    return ErrorReply(422, "invalid", "version must be a version such as 1.2.3");
  if (body.file.empty()) return ErrorReply(422, "invalid", "file (a path on this computer) is required");
  std::error_code ec;
  auto size = std::filesystem::file_size(body.file, ec);
  if (ec) return ErrorReply(422, "invalid", "cannot read " + body.file + ": " + ec.message());
  if (static_cast<int64_t>(size) > kMaxReleaseBytes) return ErrorReply(422, "invalid", "file is larger than 1 GiB");
  auto bytes = fs::ReadFile(body.file);
  if (!bytes) return ErrorReply(422, "invalid", bytes.error().Message());

  PublishedRelease r;
  r.version = std::string(update::StripV(body.version));
  r.channel = body.channel;
  r.name = body.name;
  r.notes = body.notes;
  r.filename = body.filename.empty() ? std::filesystem::path(body.file).filename().string() : body.filename;
  if (r.filename.find('/') != std::string::npos || r.filename.starts_with("."))
    return ErrorReply(422, "invalid", "filename must be a plain file name");
  r.platform = body.platform;
  r.arch = body.arch;
  r.size = static_cast<int64_t>(bytes->size());
  r.digest = sha256Base64(*bytes);
  r.published_at = NowText();
  auto file = std::make_shared<const std::string>(std::move(*bytes));
  return store.Locked([&](State& state) {
    state.release = r;
    state.release_file = file;
    return releaseReply(state);
  });
}

Reply setFaults(const ReleaseFaultRequest& body, State& state) {
  if (!state.release) return NotFound("release");
  if (body.wrong_digest) state.release->wrong_digest = *body.wrong_digest;
  if (body.drop_downloads) {
    if (*body.drop_downloads < 0) return ErrorReply(422, "invalid", "drop_downloads must not be negative");
    state.release->drop_downloads = *body.drop_downloads;
  }
  return releaseReply(state);
}

Reply manifest(State& state) {
  if (!state.release) return NotFound("release");
  const PublishedRelease& r = *state.release;
  update::Manifest m;
  m.schemaVersion = update::kSupportedSchemaVersion;
  m.version = r.version;
  m.channel = r.channel;
  m.name = r.name;
  m.notes = r.notes;
  m.publishedAt = r.published_at;
  update::Artifact a;
  // Relative to the manifest's address, as the service's CDN links are.
  a.url = std::string("releases/") + r.version + "/" + r.filename;
  a.filename = r.filename;
  a.size = r.size;
  a.platform = r.platform;
  a.arch = r.arch;
  a.digestAlgo = "sha256";
  a.digest = r.wrong_digest ? sha256Base64("not the release") : r.digest;
  m.artifacts.push_back(a);
  return JSONReply(json::Encode(m));
}

// The release file, or its first half only while downloads are to be dropped.
void download(Store& store, const httplib::Request& req, httplib::Response& res) {
  std::string wanted = req.path.substr(std::string_view(kReleasesPath).size());
  std::shared_ptr<const std::string> file;
  bool drop = false;
  store.Locked([&](State& state) {
    if (!state.release || wanted != state.release->version + "/" + state.release->filename) return;
    file = state.release_file;
    ++state.release->downloads;
    if (state.release->drop_downloads > 0) {
      --state.release->drop_downloads;
      drop = true;
    }
  });
  if (!file) return Send(res, NotFound("release file"));
  res.set_content_provider(file->size(), "application/octet-stream",
                           [file, drop](size_t offset, size_t length, httplib::DataSink& sink) {
                             size_t end = drop ? file->size() / 2 : file->size();
                             if (offset >= end) return false;  // ends the connection early
                             return sink.write(file->data() + offset, std::min(length, end - offset));
                           });
}

}  // namespace

void RegisterReleases(httplib::Server& srv, Store& store, const Context& stop) {
  srv.Get(kManifestPath, [&store, stop](const httplib::Request& req, httplib::Response& res) {
    if (auto fault = PlayFault(store, stop, req.path)) return Send(res, *fault);
    Send(res, store.Locked(manifest));
  });
  srv.Get(std::string(kReleasesPath) + ".+", [&store, stop](const httplib::Request& req, httplib::Response& res) {
    if (auto fault = PlayFault(store, stop, req.path)) return Send(res, *fault);
    download(store, req, res);
  });

  const std::string admin = "/admin/api/releases";
  srv.Get(admin, [&store](const httplib::Request&, httplib::Response& res) {
    Send(res, store.Locked([](State& s) { return releaseReply(s); }));
  });
  srv.Post(admin, [&store](const httplib::Request& req, httplib::Response& res) {
    PublishRequest body;
    Reply error;
    if (!DecodeBody(req, body, error)) return Send(res, error);
    Send(res, publish(store, body));
  });
  srv.Delete(admin, [&store](const httplib::Request&, httplib::Response& res) {
    Send(res, store.Locked([](State& s) {
      s.release.reset();
      s.release_file.reset();
      return releaseReply(s);
    }));
  });
  srv.Post(admin + "/faults", [&store](const httplib::Request& req, httplib::Response& res) {
    ReleaseFaultRequest body;
    Reply error;
    if (!DecodeBody(req, body, error)) return Send(res, error);
    Send(res, store.Locked([&](State& s) { return setFaults(body, s); }));
  });
}

}  // namespace vv::sandbox
