/*
 * Checks artifact verification against a real temporary file, with digests and signatures made
 * directly by OpenSSL. The Verify fixture writes the file, and its check() turns a Result into
 * "ok" or the error message, so the tests compare exact texts and notice which check refused.
 * KeyPair plays the signer's part. Separate tests pin the bytes of the signed text and the Base64
 * rules that digests, signatures and keys depend on.
 */
#include "update/verify.h"
#include "base/base64.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include "update/test_support.h"

namespace vv::update {
namespace {

using testing::TempDir;
using testing::WriteFile;

// Calls OpenSSL directly and not FileDigest, so the expected value does not come from the code
// under test.
std::string rawDigest(std::string_view data, const EVP_MD* md) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, md, nullptr);
  return std::string(reinterpret_cast<char*>(out), n);
}

std::string digestOf(std::string_view data, const EVP_MD* md) { return base64::Encode(rawDigest(data, md)); }

std::string upper(std::string s) {
  // std::toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Drops the "=" padding: a 32-byte digest takes 44 characters with one "=", a 64-byte digest 88
// with two.
std::string unpadded(std::string s) {
  while (s.ends_with('=')) s.pop_back();
  return s;
}

// An Ed25519 key pair made for the test.
struct KeyPair {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  ~KeyPair() { EVP_PKEY_free(key); }
  std::string Public() const {
    // n goes in as the room available and comes out as the length; a raw Ed25519 public key has 32
    // bytes.
    std::string raw(32, '\0');
    size_t n = raw.size();
    EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &n);
    return raw;
  }
  std::string Sign(std::string_view data) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // An Ed25519 signature has 64 bytes. As in verifySignature, the digest argument stays null
    // because the algorithm hashes for itself.
    std::string sig(64, '\0');
    size_t n = sig.size();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &n,
                   reinterpret_cast<const unsigned char*>(data.data()), data.size());
    EVP_MD_CTX_free(ctx);
    return base64::Encode(sig);
  }
};

class Verify : public ::testing::Test {
 protected:
  const std::string data = "release bytes\n";
  TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in order of
  // declaration.
  std::string path = dir / "artifact";
  void SetUp() override { WriteFile(path, data); }

  const Target target{"linux", "amd64"};

  // The release offered here is 1.2.3 for linux/amd64, so a signature passes only if it names
  // these. Without a key argument the check runs as if none were configured.
  std::string check(const Artifact& a, const std::string& key = "") {
    Release release;
    release.version = "1.2.3";
    release.artifact = a;
    auto r = VerifyArtifact(release, target, path, key);
    return r ? "ok" : r.error().Message();
  }
};

TEST_F(Verify, Digests) {
  const std::string sha256 = digestOf(data, EVP_sha256());
  struct Case {
    std::string algo, digest, want;
  };
  // The sha512 row with a SHA-256 digest is well-formed Base64 of 32 bytes, so it ends as a
  // mismatch and not as bad text. The md5 row is refused before its digest is decoded.
  const Case cases[] = {
      {"", sha256, "ok"},
      {"SHA256", unpadded(sha256), "ok"},
      {"sha512", digestOf(data, EVP_sha512()), "ok"},
      {"sha512", unpadded(digestOf(data, EVP_sha512())), "ok"},
      {"sha256", EncodeHex(rawDigest(data, EVP_sha256())), "ok"},
      {"SHA512", upper(EncodeHex(rawDigest(data, EVP_sha512()))), "ok"},
      {"sha256", EncodeHex(rawDigest("other bytes", EVP_sha256())), "artifact digest mismatch"},
      {"sha256", digestOf("other bytes", EVP_sha256()), "artifact digest mismatch"},
      {"sha512", sha256, "artifact digest mismatch"},
      {"sha256", "", "artifact has no digest"},
      {"sha256", "not base64!", "artifact digest is not valid base64"},
      {"md5", sha256, "unsupported digest algorithm \"md5\""},
  };
  for (const auto& c : cases) {
    Artifact a;
    a.digestAlgo = c.algo;
    a.digest = c.digest;
    EXPECT_EQ(check(a), c.want) << c.algo << " " << c.digest;
  }
}

TEST(SignedText, NamesTheReleaseTheBuildAndTheBytes) {
  // The digest goes in as raw bytes and comes out as hex, the "v" is dropped, and the empty
  // algorithm is written out as sha256.
  EXPECT_EQ(SignedText("v1.2.3", {"linux", "amd64"}, "", "\x01\xab"),
            "vedadu-vevad-release\nversion=1.2.3\nplatform=linux\narch=amd64\nsha256=01ab\n");
  EXPECT_EQ(SignedText("2.0.0-rc.1", {"linux", "arm64"}, "SHA512", "\xff"),
            "vedadu-vevad-release\nversion=2.0.0-rc.1\nplatform=linux\narch=arm64\nsha512=ff\n");
}

TEST_F(Verify, Signatures) {
  KeyPair signer, stranger;
  Artifact a;
  a.digest = digestOf(data, EVP_sha256());
  const std::string raw = rawDigest(data, EVP_sha256());
  // Signs the text check() expects, so only the signer or the algorithm name can be wrong. It uses
  // raw because SignedText takes digest bytes, while a.digest holds Base64.
  auto signedBy = [&](const KeyPair& k, std::string algo = "ed25519") {
    Artifact s = a;
    s.signature = k.Sign(SignedText("1.2.3", target, "sha256", raw));
    s.signatureAlgo = std::move(algo);
    return s;
  };
  // A genuine signature, but for something else than what is offered.
  auto signedFor = [&](std::string_view version, const Target& t) {
    Artifact s = a;
    s.signature = signer.Sign(SignedText(version, t, "sha256", raw));
    s.signatureAlgo = "ed25519";
    return s;
  };
  // The key and the digest are right here; only the version or the architecture in the signed text
  // differs from what check() offers.
  EXPECT_EQ(check(signedFor("1.2.2", target), signer.Public()), "artifact signature does not match");
  EXPECT_EQ(check(signedFor("1.2.3", {"linux", "arm64"}), signer.Public()), "artifact signature does not match");
  Artifact fileOnly = a;
  fileOnly.signature = signer.Sign(data);
  fileOnly.signatureAlgo = "ed25519";
  EXPECT_EQ(check(fileOnly, signer.Public()), "artifact signature does not match") << "the file alone is not enough";
  EXPECT_EQ(check(signedBy(signer), signer.Public()), "ok");
  EXPECT_EQ(check(signedBy(signer, "Ed25519"), signer.Public()), "ok");
  EXPECT_EQ(check(signedBy(stranger), signer.Public()), "artifact signature does not match");
  EXPECT_EQ(check(a, signer.Public()), "artifact has no signature");
  EXPECT_EQ(check(signedBy(signer, "rsa"), signer.Public()), "unsupported signature algorithm \"rsa\"");
  EXPECT_EQ(check(signedBy(signer), ""), "artifact has a signature but no public key is configured");
  EXPECT_EQ(check(signedBy(signer, ""), signer.Public()), "artifact has a signature but no signatureAlgo");
  Artifact garbled = signedBy(signer);
  garbled.signature = "%%%";
  EXPECT_EQ(check(garbled, signer.Public()), "artifact signature is not valid base64");
  // The file changed after signing, and the manifest's digest with it.
  WriteFile(path, "tampered");
  Artifact redigested = signedBy(signer);
  // The digest now fits the changed file, so the digest comparison passes. signedBy still signed
  // the old digest in raw, which leaves the signature to catch the change.
  redigested.digest = digestOf("tampered", EVP_sha256());
  EXPECT_EQ(check(redigested, signer.Public()), "artifact signature does not match");
}

TEST(Base64, RoundTripsAndRefusesGarbage) {
  // Lengths 0 to 6 cover each padding case. The explicit length 3 keeps the leading zero byte, at
  // which a plain C string would end.
  for (std::string s : std::vector<std::string>{"", "f", "fo", "foo", "foob", "fooba", "foobar",
                                                std::string("\0\xff\x10", 3)}) {
    auto back = base64::Decode(base64::Encode(s));
    ASSERT_TRUE(back) << s;
    EXPECT_EQ(*back, s);
    EXPECT_EQ(base64::Decode(unpadded(base64::Encode(s))), s);
  }
  EXPECT_EQ(base64::Encode("foob"), "Zm9vYg==");
  // One after the other: a lone last character carrying only 6 bits, a character outside the
  // alphabet, unused bits that are not zero ("h" where "foob" has "g"), and the URL variant of the
  // alphabet.
  for (const char* bad : {"Zm9vY", "Zm9v!A==", "Zm9vYh==", "Zm-_"}) EXPECT_FALSE(base64::Decode(bad)) << bad;
  // Eight Base64 characters hold at most 6 bytes, so this cannot be a 32-byte key.
  EXPECT_FALSE(PublicKeyFromSetting("c2hvcnQ="));
  EXPECT_EQ(PublicKeyFromSetting("")->size(), 0u);
  EXPECT_EQ(PublicKeyFromSetting(base64::Encode(std::string(32, 'k')))->size(), 32u);
}

}  // namespace
}  // namespace vv::update
