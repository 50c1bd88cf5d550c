/*
 * Classifies a file by matching at most its first four bytes against known signatures.
 */
#include "update/content.h"

#include <fmt/format.h>

#include <fstream>

#include "base/fs.h"
#include "update/verify.h"

namespace vv::update {

Result<Content> SniffContent(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(fs::SysError("open", path, errno));
  char head[4] = {};
  in.read(head, sizeof head);
  // Bounded by the count read, so a one-byte file is not reported with the array's zero padding.
  std::string_view bytes(head, static_cast<size_t>(in.gcount()));
  if (bytes.starts_with("\x1f\x8b") || bytes.starts_with("PK\x03\x04")) return Content::Archive;
  // Split because the hex escape would otherwise take the E as another digit.
  if (bytes.starts_with("\x7f" "ELF")) return Content::Program;
  return Fail(fmt::format("the download is neither a release archive (gzip'd tar or zip) nor a program "
                          "(it starts with {})",
                          bytes.empty() ? std::string("nothing") : "hex " + EncodeHex(bytes)));
}

}  // namespace vv::update
