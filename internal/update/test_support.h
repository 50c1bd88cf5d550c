#pragma once
// Test helpers: a private temporary folder, archives written by the test
// itself (any entry a hostile archive could hold), and a release folder.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/test_temp_dir.h"

namespace vv::update::testing {

using test_support::TempDir;

inline void WriteFile(const std::string& path, const std::string& content, mode_t mode = 0644) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  ::chmod(path.c_str(), mode);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Entry {
  enum Kind { File, Dir, Symlink, Hardlink, CharDevice, Fifo } kind = File;
  std::string path;
  std::string content;  // a file's bytes, or a link's target
  mode_t perm = 0644;
};

inline Entry File(std::string path, std::string content, mode_t perm = 0644) {
  return {Entry::File, std::move(path), std::move(content), perm};
}
inline Entry Dir(std::string path) { return {Entry::Dir, std::move(path), "", 0755}; }
inline Entry Symlink(std::string path, std::string target) {
  return {Entry::Symlink, std::move(path), std::move(target), 0777};
}

// Writes a .tar.gz (or, when path ends in ".zip", a zip) holding entries.
inline void WriteArchive(const std::string& path, const std::vector<Entry>& entries) {
  archive* a = archive_write_new();
  if (path.ends_with(".zip")) {
    archive_write_set_format_zip(a);
  } else {
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
  }
  archive_write_open_filename(a, path.c_str());
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.perm);
    switch (e.kind) {
      case Entry::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case Entry::Dir: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case Entry::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case Entry::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case Entry::CharDevice:
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_rdev(entry, makedev(1, 3));
        break;
      case Entry::Fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
    }
    archive_write_header(a, entry);
    if (e.kind == Entry::File) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// A real program of this machine that prints version for "--version" and,
// started otherwise, does what start says (testdata/release_program.cpp).
inline std::string ReleaseProgram(const std::string& version, const std::string& start = "") {
  std::string program = ReadFile(VV_RELEASE_PROGRAM) + "\nvv-test-version=" + version + "\n";
  if (!start.empty()) program += "\nvv-test-start=" + start + "\n";
  return program;
}

// The files of a release folder named name: the program (ReleaseProgram;
// program may name a sub-folder too) and the marker, which holds the
// version too so that tests can tell installed releases apart.
inline std::vector<Entry> ReleaseEntries(const std::string& name, const std::string& program,
                                         const std::string& version, const std::string& start = "") {
  return {Dir(name + "/"), File(name + "/" + program, ReleaseProgram(version, start), 0755),
          File(name + "/.vedadu-vevad-release", version + "\n")};
}

}  // namespace vv::update::testing
