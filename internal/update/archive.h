#pragma once
// Unpacks a release archive (gzip'd tar or zip) that must hold exactly one
// top-level folder of plain files and folders: entries with absolute paths
// or "..", links of any kind, and device or other special files are refused
// before they are written.
#include <string>
#include <string_view>

#include "base/error.h"

namespace vv::update {

// Unpacks into dest (an existing, empty folder) and returns the path of the
// one top-level folder. On failure dest may hold a partial result; the
// caller removes it.
Result<std::string> ExtractSingleFolder(const std::string& archivePath, const std::string& dest);

}  // namespace vv::update
