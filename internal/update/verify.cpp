/*
 * Accepts a downloaded file only if its digest equals the one its release states and the rules on
 * signatures hold. VerifyArtifact drives this: it decodes the stated digest, has FileDigest hash
 * the file, and passes the computed digest through SignedText to verifySignature. The digest is
 * settled before the signature is looked at, and the first failure ends the check with its
 * message.
 */
#include "update/verify.h"

#include "base/base64.h"

#include <openssl/evp.h>

#include <fmt/format.h>

#include <fstream>
#include <memory>
#include <vector>

#include "base/fs.h"
#include "base/text.h"
#include "update/version.h"

namespace vv::update {
namespace {

constexpr size_t kEd25519KeySize = 32;

// Frees the context on every return path. A copy would free the same context twice, so hand out
// ctx, not the struct.
struct MDContext {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~MDContext() { EVP_MD_CTX_free(ctx); }
};

struct PKey {
  EVP_PKEY* key = nullptr;
  ~PKey() { EVP_PKEY_free(key); }
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// nullptr for an algorithm we do not take; empty means SHA-256.
const EVP_MD* digestFor(std::string_view algo) {
  if (algo.empty() || text::EqualFoldASCII(algo, "sha256")) return EVP_sha256();
  if (text::EqualFoldASCII(algo, "sha512")) return EVP_sha512();
  return nullptr;
}

std::string normalAlgo(std::string_view algo) { return algo.empty() ? "sha256" : text::ToLowerASCII(algo); }

// A digest of size bytes written in hex (what most release tools print) or
// in Base64: a hex text is twice as long as the digest, Base64 about 4/3 as
// long, so the two cannot be confused.
std::optional<std::string> decodeDigest(std::string_view digest, size_t size) {
  if (digest.size() == 2 * size) {
    std::string out;
    for (size_t i = 0; i < digest.size(); i += 2) {
      int hi = hexValue(digest[i]), lo = hexValue(digest[i + 1]);
      // A text of hex length with another character in it is still tried as Base64. For SHA-256,
      // 64 Base64 characters hold at least 46 bytes, so the result cannot equal a 32-byte digest
      // and the caller's comparison fails.
      if (hi < 0 || lo < 0) return base64::Decode(digest);
      out += static_cast<char>(hi * 16 + lo);
    }
    return out;
  }
  return base64::Decode(digest);
}

Result<> verifySignature(const Artifact& a, std::string_view signedText, std::string_view publicKey) {
  // A missing signature passes only while no key is configured; with a key, leaving it out is a
  // failure.
  if (a.signature.empty()) {
    if (!publicKey.empty()) return Fail("artifact has no signature");
    return {};
  }
  if (a.signatureAlgo.empty()) return Fail("artifact has a signature but no signatureAlgo");
  auto signature = base64::Decode(a.signature);
  if (!signature) return Fail("artifact signature is not valid base64");
  if (publicKey.empty()) return Fail("artifact has a signature but no public key is configured");
  if (!text::EqualFoldASCII(a.signatureAlgo, "ed25519"))
    return Fail("unsupported signature algorithm " + text::Quote(a.signatureAlgo));

  // OpenSSL returns null for a key of the wrong length; the test of key.key below turns that into
  // a failure.
  PKey key{EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                       reinterpret_cast<const unsigned char*>(publicKey.data()), publicKey.size())};
  MDContext md;
  // Ed25519 does its own hashing, so no digest is named and the text goes in with one call. Only 1
  // means a match: 0 and negative results are failures too.
  bool ok = key.key && EVP_DigestVerifyInit(md.ctx, nullptr, nullptr, nullptr, key.key) == 1 &&
            EVP_DigestVerify(md.ctx, reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                             reinterpret_cast<const unsigned char*>(signedText.data()), signedText.size()) == 1;
  if (!ok) return Fail("artifact signature does not match");
  return {};
}

}  // namespace

Result<std::string> FileDigest(const std::string& path, std::string_view algo) {
  const EVP_MD* md = digestFor(algo);
  if (!md) return Fail("unsupported digest algorithm " + text::Quote(algo));
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(fs::SysError("open", path, errno));
  MDContext ctx;
  EVP_DigestInit_ex(ctx.ctx, md, nullptr);
  // The last read usually comes up short and fails, yet gcount() still counts its bytes. A file of
  // 100000 bytes is hashed as 65536 and then 34464; without the gcount() test the tail would be
  // left out.
  std::vector<char> buf(1 << 16);
  while (in.read(buf.data(), buf.size()) || in.gcount() > 0) EVP_DigestUpdate(ctx.ctx, buf.data(), in.gcount());
  // Reaching the end does not set badbit, so this catches real read errors, which would otherwise
  // yield the digest of a partial file.
  if (in.bad()) return Fail("read " + path + ": input/output error");
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx.ctx, out, &n);
  return std::string(reinterpret_cast<char*>(out), n);
}

std::string EncodeHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // Unsigned, because a negative char would index outside kDigits. Byte 0xab gives 10 and 11,
  // hence "ab".
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string SignedText(std::string_view version, const Target& target, std::string_view digestAlgo,
                       std::string_view digest) {
  // The signer must produce exactly these bytes. StripV and normalAlgo make "v1.2.3" and "1.2.3",
  // or "" and "SHA256", give the same text.
  return fmt::format("vedadu-vevad-release\nversion={}\nplatform={}\narch={}\n{}={}\n", StripV(version),
                     target.platform, target.arch, normalAlgo(digestAlgo), EncodeHex(digest));
}

Result<> VerifyArtifact(const Release& release, const Target& target, const std::string& path,
                        std::string_view publicKey) {
  const Artifact& a = release.artifact;
  if (a.digest.empty()) return Fail("artifact has no digest");
  const EVP_MD* md = digestFor(a.digestAlgo);
  if (!md) return Fail("unsupported digest algorithm " + text::Quote(a.digestAlgo));
  auto expected = decodeDigest(a.digest, static_cast<size_t>(EVP_MD_get_size(md)));
  if (!expected) return Fail("artifact digest is not valid base64");
  auto actual = FileDigest(path, a.digestAlgo);
  if (!actual) return Fail(actual.error());
  // Raw bytes are compared, so the case of hex digits has no influence.
  if (*actual != *expected) return Fail("artifact digest mismatch");
  return verifySignature(a, SignedText(release.version, target, a.digestAlgo, *actual), publicKey);
}

Result<std::string> PublicKeyFromSetting(std::string_view base64) {
  base64 = text::TrimSpace(base64);
  // A blank setting is a success with an empty key, which VerifyArtifact takes as no key
  // configured.
  if (base64.empty()) return std::string();
  auto key = base64::Decode(base64);
  if (!key || key->size() != kEd25519KeySize)
    return Fail("update public key is not a Base64 Ed25519 key of 32 bytes");
  return *key;
}

}  // namespace vv::update
