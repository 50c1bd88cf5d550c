#include "update/archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "base/text.h"

namespace vv::update {
namespace {

struct Reader {
  archive* a = archive_read_new();
  ~Reader() { archive_read_free(a); }
};
struct Writer {
  archive* a = archive_write_disk_new();
  ~Writer() { archive_write_free(a); }
};

// The components of an entry's path without "." parts, or nullopt when it
// is absolute or climbs with "..".
std::optional<std::vector<std::string>> safeComponents(std::string_view path) {
  if (path.starts_with("/")) return std::nullopt;
  std::vector<std::string> parts;
  while (!path.empty()) {
    auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

Error archiveError(archive* a, std::string_view what) {
  const char* msg = archive_error_string(a);
  return Error::New(fmt::format("{}: {}", what, msg ? msg : "unknown error"));
}

Result<> copyData(archive* in, archive* out) {
  const void* buf = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    int rc = archive_read_data_block(in, &buf, &size, &offset);
    if (rc == ARCHIVE_EOF) return {};
    if (rc < ARCHIVE_OK) return Fail(archiveError(in, "read archive"));
    if (archive_write_data_block(out, buf, size, offset) < ARCHIVE_OK) return Fail(archiveError(out, "write file"));
  }
}

}  // namespace

Result<std::string> ExtractSingleFolder(const std::string& archivePath, const std::string& dest) {
  Reader in;
  archive_read_support_format_tar(in.a);
  archive_read_support_format_gnutar(in.a);
  archive_read_support_format_zip(in.a);
  archive_read_support_filter_gzip(in.a);
  if (archive_read_open_filename(in.a, archivePath.c_str(), 1 << 16) != ARCHIVE_OK)
    return Fail(archiveError(in.a, "open archive"));

  Writer out;
  // Entries are written to dest + their checked relative path (absolute,
  // so libarchive's own absolute-path guard cannot be used); it still refuses
  // to write through a symbolic link or with "..".
  archive_write_disk_set_options(out.a, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                            ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  std::string top;
  bool topIsFolder = false;
  archive_entry* entry = nullptr;
  for (;;) {
    int rc = archive_read_next_header(in.a, &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) return Fail(archiveError(in.a, "read archive"));

    std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    auto parts = safeComponents(name);
    if (!parts) return Fail(fmt::format("archive entry {} leaves the release folder", text::Quote(name)));
    if (parts->empty()) continue;  // "./" itself
    if (top.empty()) top = (*parts)[0];
    if ((*parts)[0] != top) return Fail("archive holds more than one top-level entry");

    // Only plain files and folders: a link, even one that looks harmless
    // alone, can be chained with others to reach outside the folder, or
    // stand in for the program or the marker.
    auto type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) || type == AE_IFLNK)
      return Fail(fmt::format("archive entry {} is a link", text::Quote(name)));
    if (type != AE_IFREG && type != AE_IFDIR)
      return Fail(fmt::format("archive entry {} is a device or special file", text::Quote(name)));
    if (parts->size() > 1 || type == AE_IFDIR) topIsFolder = true;
    archive_entry_copy_pathname(entry, (dest + "/" + join(*parts)).c_str());
    // No set-id bits from a download, and nothing others may write: an
    // installed file is at most 0755 (a program) or 0644.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);

    if (archive_write_header(out.a, entry) < ARCHIVE_OK) return Fail(archiveError(out.a, "unpack " + name));
    if (archive_entry_size(entry) > 0 && type == AE_IFREG)
      if (auto r = copyData(in.a, out.a); !r) return Fail(r.error());
    if (archive_write_finish_entry(out.a) < ARCHIVE_OK) return Fail(archiveError(out.a, "unpack " + name));
  }
  if (archive_write_close(out.a) < ARCHIVE_OK) return Fail(archiveError(out.a, "unpack"));
  if (top.empty()) return Fail("archive holds no entries");
  if (!topIsFolder) return Fail(fmt::format("archive's top-level entry {} is not a folder", text::Quote(top)));
  return dest + "/" + top;
}

}  // namespace vv::update
