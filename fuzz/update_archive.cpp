// A release archive from arbitrary bytes, unpacked into a fresh folder: it
// either fails or yields one folder inside the destination holding only
// plain files and folders, and nothing is written beside the destination.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "check.h"
#include "update/archive.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = [] {
    std::string pattern = (fs::temp_directory_path() / "vv-fuzz-archive-XXXXXX").string();
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    return pattern;
  }();
  const std::string archive = root + "/in", dest = root + "/out";
  std::error_code ec;
  fs::remove_all(dest, ec);
  fs::create_directory(dest);
  std::ofstream(archive, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);

  auto folder = vv::update::ExtractSingleFolder(archive, dest);
  size_t beside = 0;
  for (const auto& e : fs::directory_iterator(root)) beside += e.path() != archive && e.path() != dest;
  FUZZ_CHECK(beside == 0);
  if (!folder) return 0;
  FUZZ_CHECK(fs::path(*folder).parent_path() == fs::path(dest));
  FUZZ_CHECK(fs::symlink_status(*folder).type() == fs::file_type::directory);
  for (const auto& e : fs::recursive_directory_iterator(*folder)) {
    auto type = e.symlink_status().type();
    FUZZ_CHECK(type == fs::file_type::regular || type == fs::file_type::directory);
  }
  return 0;
}
