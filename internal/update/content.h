#pragma once
// What a download holds, told by its first bytes rather than by its name: a
// name can say ".tar.gz" for a program or nothing at all for an archive.
#include <string>

#include "base/error.h"

namespace vv::update {

enum class Content {
  Archive,  // gzip'd tar or zip: a release folder
  Program,  // an ELF program: the new program alone
};

// The kind of the file at path, or an error naming what it starts with.
Result<Content> SniffContent(const std::string& path);

}  // namespace vv::update
