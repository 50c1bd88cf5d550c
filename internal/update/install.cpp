#include "update/install.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/fs.h"
#include "base/text.h"
#include "update/archive.h"
#include "update/trial.h"

namespace vv::update {
namespace stdfs = std::filesystem;

namespace {

// A plain file, never a link to one (lstat).
bool isPlainFile(const stdfs::path& p, bool executable) {
  // A path that cannot be examined counts as no plain file. For executable, one of the three
  // execute bits is enough: 0744 passes, 0644 does not.
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (!executable || (st.st_mode & 0111) != 0);
}

Result<> checkRelease(const Installation& inst, const stdfs::path& folder) {
  // inst.program may include a folder, as in bin/name, so the new release must keep the program at
  // the same relative place as the current one.
  if (!isPlainFile(folder / inst.program, true))
    return Fail(fmt::format("the new release has no program {}", text::Quote(inst.program)));
  if (!isPlainFile(folder / kReleaseMarker, false))
    return Fail(fmt::format("the new release has no {} file", kReleaseMarker));
  return {};
}

// The current folder copied, with the program replaced by the download.
Result<std::string> releaseFromProgram(const Installation& inst, const std::string& staging,
                                       const std::string& download) {
  stdfs::path target = stdfs::path(staging) / "release";
  std::error_code ec;
  // copy_symlinks recreates links as links; without it their targets would be copied in their
  // place.
  stdfs::copy(inst.folder, target, stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks, ec);
  if (ec) return Fail("copy " + inst.folder + ": " + ec.message());
  stdfs::path program = target / inst.program;
  stdfs::remove(program, ec);
  // Moves the download instead of copying it, so it is gone from its old path afterwards. A rename
  // cannot cross file systems, so the download has to lie on the same one as staging.
  stdfs::rename(download, program, ec);
  if (ec) return Fail("replace " + program.string() + ": " + ec.message());
  ::chmod(program.c_str(), 0755);
  return target.string();
}

// Named after the release folder, so that two release folders side by side
// never clear each other's downloads.
std::string stagingPrefix(const Installation& inst) {
  // For the release folder /opt/agent this gives ".vedadu-vevad-update-agent-", to which
  // MakeStaging adds six characters.
  return kStagingPrefix + stdfs::path(inst.folder).filename().string() + "-";
}

// Read once as the program starts: after a swap /proc/self/exe names the
// replaced release's hidden folder. A new release on trial runs from its
// staging folder and was told where it belongs.
const std::string startPath = [] {
  if (!ReleaseProgram().empty()) return ReleaseProgram();
  std::error_code ec;
  auto p = stdfs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}();

}  // namespace

std::string ExecutablePath() { return startPath; }

Result<Installation> FindInstallation(const std::string& exePath) {
  if (exePath.empty()) return Fail("cannot self-update: the program's own path is unknown");
  std::error_code ec;
  // Resolves links first, so a program started through a link is looked up in the folder that
  // really holds it. If that fails, the path is used as given.
  stdfs::path exe = stdfs::weakly_canonical(exePath, ec);
  if (ec) exe = exePath;
  stdfs::path dir = exe.parent_path();
  // The marker is sought beside the program, then one level up and no further. With the marker in
  // /opt/agent, the program /opt/agent/bin/x yields the folder /opt/agent and the program bin/x.
  if (isPlainFile(dir / kReleaseMarker, false)) return Installation{dir.string(), exe.filename().string()};
  if (isPlainFile(dir.parent_path() / kReleaseMarker, false))
    return Installation{dir.parent_path().string(), (dir.filename() / exe.filename()).string()};
  // Reached when neither folder has the marker, so the location merely selects the error message;
  // a marked release below /usr/ has already been accepted.
  if (exe.string().starts_with("/usr/") || exe.string().starts_with("/bin/"))
    return Fail("cannot self-update: installed by the system package manager: update it with apt");
  return Fail(fmt::format("cannot self-update: {} is not in an unpacked release folder (no {} file)",
                          exe.string(), kReleaseMarker));
}

Result<std::string> MakeStaging(const Installation& inst) {
  // mkdtemp writes the six characters over the X's in this very string, so afterwards pattern
  // holds the real path. Its place beside the release folder is what lets the later swap be a
  // rename.
  std::string pattern = (stdfs::path(inst.folder).parent_path() / (stagingPrefix(inst) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return Fail(fs::SysError("mkdtemp", pattern, errno));
  ::chmod(pattern.c_str(), 0700);
  return pattern;
}

Result<std::string> PrepareRelease(const Installation& inst, const std::string& staging, const std::string& download,
                                   Content content) {
  Result<std::string> folder;
  if (content == Content::Archive) {
    std::string unpacked = staging + "/unpacked";
    if (::mkdir(unpacked.c_str(), 0700) != 0) return Fail(fs::SysError("mkdir", unpacked, errno));
    folder = ExtractSingleFolder(download, unpacked);
  } else {
    folder = releaseFromProgram(inst, staging, download);
  }
  if (!folder) return folder;
  if (auto r = checkRelease(inst, *folder); !r) return Fail(r.error());
  // The folder takes the release folder's place: readable like it, but
  // writable by its owner alone.
  struct stat st{};
  if (::stat(inst.folder.c_str(), &st) == 0) ::chmod(folder->c_str(), st.st_mode & 0755);
  return folder;
}

Result<> SyncTree(const std::string& folder) {
  std::error_code ec;
  for (auto it = stdfs::recursive_directory_iterator(folder, ec); !ec && it != stdfs::recursive_directory_iterator();
       it.increment(ec)) {
    auto type = it->symlink_status(ec).type();
    if (type != stdfs::file_type::regular && type != stdfs::file_type::directory) continue;
    if (auto r = fs::Sync(it->path().string()); !r) return r;
  }
  if (ec) return Fail("flush " + folder + ": " + ec.message());
  return fs::Sync(folder);
}

std::string SwapAsidePath(const std::string& newFolder) { return newFolder + ".old"; }

int SyncFolder(const char* path) {
  int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return err;
}

SwapFailure SwapFolders(const SwapPaths& p, bool twoRenames, void (*betweenRenames)(void*), void* arg) {
  if (twoRenames || ::renameat2(AT_FDCWD, p.newFolder, AT_FDCWD, p.folder, RENAME_EXCHANGE) != 0) {
    if (!twoRenames && errno != EINVAL && errno != ENOSYS) return {errno, "rename", p.newFolder};
    // A file system without atomic exchange: two renames, and the old folder
    // put back when the second one fails. Between the two the release
    // folder is missing.
    if (::rename(p.folder, p.aside) != 0) return {errno, "rename", p.folder};
    if (betweenRenames) betweenRenames(arg);
    if (::rename(p.newFolder, p.folder) != 0) {
      int err = errno;
      ::rename(p.aside, p.folder);
      return {err, "rename", p.newFolder};
    }
    ::rename(p.aside, p.newFolder);
  }
  // The renames reach the disk only with their folders.
  if (int err = SyncFolder(p.parent)) return {err, "fsync", p.parent};
  if (std::strcmp(p.parent, p.newParent) != 0)
    if (int err = SyncFolder(p.newParent)) return {err, "fsync", p.newParent};
  return {};
}

Result<> SwapIn(const Installation& inst, const std::string& newFolder, const SwapOptions& options) {
  const std::string aside = SwapAsidePath(newFolder), parent = stdfs::path(inst.folder).parent_path().string(),
                    newParent = stdfs::path(newFolder).parent_path().string();
  auto between = [](void* f) { (*static_cast<const std::function<void()>*>(f))(); };
  SwapFailure failed =
      SwapFolders({inst.folder.c_str(), newFolder.c_str(), aside.c_str(), parent.c_str(), newParent.c_str()},
                  options.twoRenames, options.betweenRenames ? +between : nullptr,
                  const_cast<std::function<void()>*>(&options.betweenRenames));
  if (failed.err) return Fail(fs::SysError(failed.op, failed.path, failed.err));
  return {};
}

void RemoveLeftovers(const Installation& inst) {
  std::error_code ec;
  for (const auto& entry : stdfs::directory_iterator(stdfs::path(inst.folder).parent_path(), ec)) {
    // Exactly the prefix and mkdtemp's six characters.
    std::string name = entry.path().filename().string(), prefix = stagingPrefix(inst);
    // The length check keeps neighbours apart: for the folder agent, a staging folder of agent-2
    // also starts with the prefix, but eight characters follow it instead of six.
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
    // A folder that cannot be removed is left for a later call and does not stop the others.
    std::error_code ignored;
    stdfs::remove_all(entry.path(), ignored);
  }
}

}  // namespace vv::update
