#pragma once
// Unpacks a release archive (.tar.gz, .tgz, .zip) that must hold exactly one
// top-level folder. Nothing may land outside that folder: entries with
// absolute paths or "..", links that point outside it, and device or other
// special files are refused before they are written.
#include <string>
#include <string_view>

#include "base/error.h"

namespace vv::update {

// True for the file names that are archives.
bool IsArchiveName(std::string_view filename);

// Unpacks into dest (an existing, empty folder) and returns the path of the
// one top-level folder. On failure dest may hold a partial result; the
// caller removes it.
Result<std::string> ExtractSingleFolder(const std::string& archivePath, const std::string& dest);

}  // namespace vv::update
