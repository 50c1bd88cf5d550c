/*
 * Checks a staged program in two stages: first its file type, mode and ELF header, then a real
 * start with --version under a time limit. The cheap file check runs first, so a wrong
 * architecture is named as such instead of showing up as a failed start. The first check that
 * fails decides the error.
 */
#include "update/proof.h"

#include <elf.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <cstring>
#include <fstream>

#include "base/fs.h"
#include "base/proc.h"
#include "base/text.h"

namespace vv::update {
namespace {

#if defined(__x86_64__)
// Chosen at compile time, so the expected machine is the one this program was itself built for.
constexpr uint16_t kMachine = EM_X86_64;
constexpr unsigned char kClass = ELFCLASS64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
constexpr unsigned char kClass = ELFCLASS64;
#else
#error "no ELF machine number known for this architecture"
#endif

}  // namespace

Result<> CheckProgramFile(const std::string& path) {
  struct stat st{};
  // lstat looks at the path itself, so a link is refused below even if it leads to a good program.
  if (::lstat(path.c_str(), &st) != 0) return Fail(fs::SysError("lstat", path, errno));
  if (!S_ISREG(st.st_mode)) return Fail(fmt::format("the new program {} is not a regular file", text::Quote(path)));
  if ((st.st_mode & 0111) == 0) return Fail(fmt::format("the new program {} is not executable", text::Quote(path)));
  // Zeroed because a short file fills just part of it. The checks need the first 16 bytes for the
  // identification, then 20 in all, since e_machine takes two bytes at offset 18.
  Elf64_Ehdr header{};
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(&header), sizeof header);
  if (in.gcount() < EI_NIDENT || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
    return Fail(fmt::format("the new program {} is not an ELF program", text::Quote(path)));
  // e_machine sits at the same place in 32- and 64-bit headers.
  if (static_cast<size_t>(in.gcount()) < offsetof(Elf64_Ehdr, e_machine) + 2 || header.e_ident[EI_CLASS] != kClass ||
      header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_machine != kMachine)
    return Fail(fmt::format("the new program {} is built for another architecture (ELF machine {})",
                            text::Quote(path), header.e_machine));
  return {};
}

Result<> ProveProgram(const Context& ctx, const std::string& program, const std::string& folder,
                      std::string_view version) {
  if (auto r = CheckProgramFile(program); !r) return r;
  auto [limited, cancel] = WithTimeout(ctx, kProofLimit);
  auto out = proc::Run(limited, {.argv = {program, "--version"}, .dir = folder});
  // Must be read before cancel(), which would end limited as well. If the caller's own context has
  // ended, this is no timeout of the program, and the error of the run is reported instead.
  bool tooSlow = !ctx.Err() && limited.Err();
  cancel();
  if (tooSlow)
    return Fail(fmt::format("the new program does not start: {} --version gave no answer within {} s",
                            text::Quote(program), kProofLimit.count()));
  if (!out.Ok())
    return Fail(fmt::format("the new program does not start: {} --version: {}", text::Quote(program),
                            out.error->Message()));
  std::string_view reported = text::TrimSpace(out.out);
  // Exact comparison once the line end is trimmed: "v1.2.31" does not pass for "1.2.31".
  if (reported != version)
    return Fail(fmt::format("the new program reports version {}, not the offered {}", text::Quote(reported),
                            text::Quote(version)));
  return {};
}

}  // namespace vv::update
