#pragma once
// Checks a downloaded artifact before anything of it is unpacked or run: its
// digest must be given and match; with a public key configured, its Ed25519
// signature over the file must be given and valid.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "update/manifest.h"

namespace vv::update {

// Standard Base64, with or without "=" padding. Nullopt when undecodable.
std::optional<std::string> DecodeBase64(std::string_view text);
std::string EncodeBase64(std::string_view bytes);

// "sha256" or "sha512" digest of a file's bytes.
Result<std::string> FileDigest(const std::string& path, std::string_view algo);

// publicKey: the raw 32-byte Ed25519 key, or empty for none.
Result<> VerifyArtifact(const Artifact& artifact, const std::string& path, std::string_view publicKey);

// The key a build setting holds as Base64 text ("" for none).
Result<std::string> PublicKeyFromSetting(std::string_view base64);

}  // namespace vv::update
