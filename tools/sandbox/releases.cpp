// Self-update as the service offers it: one published release at a time,
// described by the manifest at /print-agent/update-manifest and downloaded
// from /print-agent/releases/VERSION/FILENAME (Range requests answered), and
// signed with the sandbox's test key when asked. Faults make a download end
// halfway or crawl, or the manifest lie about the release; the general
// faults (with a path prefix of /print-agent/) answer the manifest with 404
// or 500.
#include "sandbox/releases.h"
#include "base/base64.h"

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

// 2^30 bytes, or 1 GiB; a file of exactly this size still passes.
constexpr int64_t kMaxReleaseBytes = int64_t{1} << 30;
constexpr const char* kManifestPath = "/print-agent/update-manifest";
// Both the route and download() use this prefix: what follows it is VERSION/FILENAME or the
// unnamed path.
constexpr const char* kReleasesPath = "/print-agent/releases/";
// The release's address with the unnamed_url fault: no file name in the path.
constexpr const char* kUnnamedPath = "dl";

// Only ever trusted by builds made for tests: the production key is a
// build setting of the agent and its private half is not the sandbox's.
constexpr std::string_view kTestKeySeed = "vedadu-vevad sandbox test key 01";
// A raw Ed25519 private key is exactly 32 bytes; with another length no key could be made from the
// seed.
static_assert(kTestKeySeed.size() == 32);

// Members left out keep these defaults; publish() insists on version and file and fills in an
// empty filename from the file's path.
struct PublishRequest {
  std::string version, channel = "stable", file, filename, name, notes, platform, arch;
  bool sign = false;
  static auto jsonFields() {
    using T = PublishRequest;
    return std::tuple{json::F("version", &T::version),   json::F("channel", &T::channel),
                      json::F("file", &T::file),         json::F("filename", &T::filename),
                      json::F("name", &T::name),         json::F("notes", &T::notes),
                      json::F("platform", &T::platform), json::F("arch", &T::arch),
                      json::F("sign", &T::sign)};
  }
};

// Optional members tell "left out" from false, 0 or an empty text, so a request can switch one
// fault off and leave the others as they are.
struct ReleaseFaultRequest {
  std::optional<bool> wrong_digest, hex_digest, unnamed_url;
  std::optional<int> drop_downloads;
  std::optional<std::string> manifest_version, signed_version;
  std::optional<int64_t> rate;
  static auto jsonFields() {
    using T = ReleaseFaultRequest;
    return std::tuple{json::F("wrong_digest", &T::wrong_digest),         json::F("drop_downloads", &T::drop_downloads),
                      json::F("hex_digest", &T::hex_digest),             json::F("unnamed_url", &T::unnamed_url),
                      json::F("manifest_version", &T::manifest_version), json::F("signed_version", &T::signed_version),
                      json::F("rate", &T::rate)};
  }
};

// Returns the 32 raw bytes, not text; callers encode them as base64 or hex.
std::string sha256(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(md), len);
}

std::string sha256Base64(std::string_view data) { return base64::Encode(sha256(data)); }

// Owns the key object made from the seed and frees it at the end of the scope. sign and
// SigningPublicKey each build their own from the same seed, so signatures match the published key.
struct PKey {
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                               reinterpret_cast<const unsigned char*>(kTestKeySeed.data()),
                                               kTestKeySeed.size());
  ~PKey() { EVP_PKEY_free(key); }
};

// Base64 Ed25519 signature of text with the test key.
std::string sign(std::string_view text) {
  PKey k;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::string sig(64, '\0');
  size_t n = sig.size();
  // No digest is named because Ed25519 does its own hashing; it also has to be signed in one call,
  // without update steps.
  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, k.key);
  // n goes in as the room in the buffer and comes back as the length written, 64 bytes for
  // Ed25519.
  EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &n,
                 reinterpret_cast<const unsigned char*>(text.data()), text.size());
  EVP_MD_CTX_free(ctx);
  sig.resize(n);
  return base64::Encode(sig);
}

// What the release is signed for: the platform and architecture words it
// was published with, this machine's where none were given.
update::Target signedTarget(const PublishedRelease& r) {
  // The words are lower-cased for the signature only; the manifest carries them as they were
  // published.
  update::Target t = update::ThisTarget();
  if (!r.platform.empty()) t.platform = text::ToLowerASCII(r.platform);
  if (!r.arch.empty()) t.arch = text::ToLowerASCII(r.arch);
  return t;
}

Reply releaseReply(const State& state) {
  // Base64 has no characters that JSON must escape, so the key can be put between quotes as it is.
  return JSONReply("{\"release\":" + (state.release ? json::Encode(*state.release) : std::string("null")) +
                   ",\"signing_key\":\"" + SigningPublicKey() + "\"}");
}

// Reads the file outside the store's lock, then publishes it.
Reply publish(Store& store, const PublishRequest& body) {
  if (!update::ParseVersion(body.version))
    return ErrorReply(422, "invalid", "version must be a version such as 1.2.3");
  if (body.file.empty()) return ErrorReply(422, "invalid", "file (a path on this computer) is required");
  std::error_code ec;
  // The size is asked first so that an oversized file is refused without being read into memory.
  // With ec given, a missing file is reported there and not thrown.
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
  // The name becomes the last part of the download path, which download() compares as a whole;
  // "../x" or ".hidden" is refused.
  if (r.filename.find('/') != std::string::npos || r.filename.starts_with("."))
    return ErrorReply(422, "invalid", "filename must be a plain file name");
  r.platform = body.platform;
  r.arch = body.arch;
  r.sign = body.sign;
  // Taken from the bytes read, not from the earlier size check, so size and digest describe the
  // same content even if the file changed in between.
  r.size = static_cast<int64_t>(bytes->size());
  r.digest = sha256Base64(*bytes);
  r.published_at = NowText();
  // Shared and constant: a download under way keeps its bytes when another release is published or
  // this one is deleted.
  auto file = std::make_shared<const std::string>(std::move(*bytes));
  return store.Locked([&](State& state) {
    // The record is replaced as a whole together with its file, so faults and the download count
    // of the previous release do not carry over.
    state.release = r;
    state.release_file = file;
    return releaseReply(state);
  });
}

Reply setFaults(const ReleaseFaultRequest& body, State& state) {
  // The faults are kept in the release's own record, so there is nowhere to put them before one is
  // published.
  if (!state.release) return NotFound("release");
  if (body.wrong_digest) state.release->wrong_digest = *body.wrong_digest;
  if (body.drop_downloads) {
    if (*body.drop_downloads < 0) return ErrorReply(422, "invalid", "drop_downloads must not be negative");
    state.release->drop_downloads = *body.drop_downloads;
  }
  if (body.rate) {
    if (*body.rate < 0) return ErrorReply(422, "invalid", "rate must not be negative");
    // 0 lifts the limit, as download() slows down only for a rate above zero.
    state.release->rate = *body.rate;
  }
  // An empty text switches either version fault off: manifest() then uses the real version again.
  if (body.manifest_version) state.release->manifest_version = *body.manifest_version;
  if (body.signed_version) state.release->signed_version = *body.signed_version;
  if (body.hex_digest) state.release->hex_digest = *body.hex_digest;
  if (body.unnamed_url) state.release->unnamed_url = *body.unnamed_url;
  return releaseReply(state);
}

Reply manifest(State& state) {
  if (!state.release) return NotFound("release");
  const PublishedRelease& r = *state.release;
  update::Manifest m;
  m.schemaVersion = update::kSupportedSchemaVersion;
  // Only the announced version can lie. The address below keeps the real one, so the download
  // still finds the file.
  m.version = r.manifest_version.empty() ? r.version : r.manifest_version;
  m.channel = r.channel;
  m.name = r.name;
  m.notes = r.notes;
  m.publishedAt = r.published_at;
  update::Artifact a;
  // Relative to the manifest's address, as the service's CDN links are.
  a.url = r.unnamed_url ? std::string("releases/") + kUnnamedPath + "?f=" + r.filename
                        : std::string("releases/") + r.version + "/" + r.filename;
  // Left out with the unnamed address, whose path ends in "dl"; the name is then found only in the
  // query.
  if (!r.unnamed_url) a.filename = r.filename;
  a.size = r.size;
  a.platform = r.platform;
  a.arch = r.arch;
  a.digestAlgo = "sha256";
  // The wrong digest is a real SHA-256 of other text, so it has the right length and fails only on
  // comparison. The stored one was encoded by publish(), so decoding it succeeds.
  std::string digest = r.wrong_digest ? sha256("not the release") : *base64::Decode(r.digest);
  a.digest = r.hex_digest ? update::EncodeHex(digest) : base64::Encode(digest);
  if (r.sign) {
    a.signatureAlgo = "ed25519";
    // The signature covers the raw digest announced above, wrong or not, and is the same for
    // either encoding. The version signed is the published one unless signed_version replaces it;
    // manifest_version has no effect here.
    a.signature = sign(update::SignedText(r.signed_version.empty() ? r.version : r.signed_version,
                                          signedTarget(r), "sha256", digest));
  }
  m.artifacts.push_back(a);
  return JSONReply(json::Encode(m));
}

// The release file (or the asked range of it). While downloads are to be
// dropped, the connection closes halfway through what was asked; with a
// rate, the bytes come in tenth-of-a-second slices.
void download(Store& store, const Context& stop, const httplib::Request& req, httplib::Response& res) {
  std::string wanted = req.path.substr(std::string_view(kReleasesPath).size());
  std::shared_ptr<const std::string> file;
  bool drop = false;
  int64_t rate = 0;
  // The lock is held just to match the address, copy the settings and count; the bytes go out
  // later from the shared file. If nothing matches, file stays null and the answer is 404.
  store.Locked([&](State& state) {
    if (!state.release) return;
    const PublishedRelease& r = *state.release;
    // One form is valid at a time: unnamed_url turns the named address off and the unnamed one on.
    bool named = !r.unnamed_url && wanted == r.version + "/" + r.filename;
    bool unnamed = r.unnamed_url && wanted == kUnnamedPath && req.get_param_value("f") == r.filename;
    if (!named && !unnamed) return;
    file = state.release_file;
    rate = r.rate;
    // Counts every matching request, including ranges and those about to be dropped.
    ++state.release->downloads;
    if (state.release->drop_downloads > 0) {
      --state.release->drop_downloads;
      drop = true;
    }
  });
  if (!file) return Send(res, NotFound("release file"));
  // The server calls the provider again and again with a growing offset. The first offset is kept
  // in a shared object, so it lasts from call to call.
  auto first = std::make_shared<std::optional<size_t>>();
  res.set_content_provider(
      file->size(), "application/octet-stream",
      [file, drop, rate, first, stop](size_t offset, size_t length, httplib::DataSink& sink) {
        if (!*first) *first = offset;
        // Half of what lies between the first offset and the end of the file: for 1000 bytes asked
        // from 100 on, 100 + 900 / 2 = 550, so bytes 100 to 549 are sent.
        size_t end = drop ? **first + (file->size() - **first) / 2 : file->size();
        if (offset >= end) return false;  // ends the connection early
        size_t n = std::min(length, end - offset);
        if (rate > 0) {
          // A tenth of the rate per slice: 51200 gives 5120 bytes every 100 ms. At least one byte
          // goes out, or a rate below 10 would never get anywhere.
          n = std::min<size_t>(n, static_cast<size_t>(std::max<int64_t>(rate / 10, 1)));
          // Sleep returns true when stop ended during the wait; giving up then keeps a slow
          // download from holding up the shutdown.
          if (stop.Sleep(std::chrono::milliseconds(100))) return false;
        }
        return sink.write(file->data() + offset, n);
      });
}

}  // namespace

std::string SigningPublicKey() {
  PKey k;
  std::string raw(32, '\0');
  size_t n = raw.size();
  // Works the public half out from the seed; a raw Ed25519 public key is 32 bytes, which is the
  // room n announces.
  EVP_PKEY_get_raw_public_key(k.key, reinterpret_cast<unsigned char*>(raw.data()), &n);
  return base64::Encode(raw);
}

// The handlers keep a reference to store, so it must outlive the server; stop is copied into those
// that can wait.
void RegisterReleases(httplib::Server& srv, Store& store, const Context& stop) {
  srv.Get(kManifestPath, [&store, stop](const httplib::Request& req, httplib::Response& res) {
    // Runs before the store is locked for the answer, since PlayFault takes the lock itself and
    // may wait after releasing it.
    if (auto fault = PlayFault(store, stop, req.path)) return Send(res, *fault);
    Send(res, store.Locked(manifest));
  });
  // The pattern needs at least one character after the prefix; download() decides whether the rest
  // names the release.
  srv.Get(std::string(kReleasesPath) + ".+", [&store, stop](const httplib::Request& req, httplib::Response& res) {
    if (auto fault = PlayFault(store, stop, req.path)) return Send(res, *fault);
    download(store, stop, req, res);
  });

  const std::string admin = "/admin/api/releases";
  srv.Get(admin, [&store](const httplib::Request&, httplib::Response& res) {
    Send(res, store.Locked([](State& s) { return releaseReply(s); }));
  });
  srv.Post(admin, [&store](const httplib::Request& req, httplib::Response& res) {
    PublishRequest body;
    Reply error;
    // On failure DecodeBody has filled error with the answer to send.
    if (!DecodeBody(req, body, error)) return Send(res, error);
    Send(res, publish(store, body));
  });
  srv.Delete(admin, [&store](const httplib::Request&, httplib::Response& res) {
    // Record and file go together under one lock, so no request sees one without the other.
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
