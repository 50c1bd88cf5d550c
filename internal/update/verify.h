#pragma once
// Checks a downloaded artifact before anything of it is unpacked or run: its
// digest must be given and match; with a public key configured, its Ed25519
// signature must be given and valid. The signature covers SignedText, not
// the file alone, so a signed release cannot be offered under another
// version or for another build.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "update/manifest.h"

namespace vv::update {


// Lower-case hexadecimal.
std::string EncodeHex(std::string_view bytes);

// "sha256" or "sha512" digest of a file's bytes.
Result<std::string> FileDigest(const std::string& path, std::string_view algo);

// The text a release's signature covers, one "key=value" line each, every
// line ending in "\n":
//   vedadu-vevad-release
//   version=<version without a leading "v">
//   platform=<platform word of the build, "linux">
//   arch=<architecture word of the build, "amd64">
//   <"sha256" or "sha512">=<the file's digest, lower-case hex>
// digestAlgo empty means "sha256"; digest holds the raw digest bytes.
std::string SignedText(std::string_view version, const Target& target, std::string_view digestAlgo,
                       std::string_view digest);

// Verifies the release's downloaded artifact at path for target.
// publicKey: the raw 32-byte Ed25519 key, or empty for none.
Result<> VerifyArtifact(const Release& release, const Target& target, const std::string& path,
                        std::string_view publicKey);

// The key a build setting holds as Base64 text ("" for none).
Result<std::string> PublicKeyFromSetting(std::string_view base64);

}  // namespace vv::update
