#include "power_cut.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <tuple>

namespace vv::test_support {
namespace {

// A file or folder on the disk. The file system hands a freed inode number
// to the next new file, so a number alone would let a new temporary file pass
// for the old file that a synced folder still names: each creation starts a
// new generation of its number.
struct Identity {
  dev_t dev;
  ino_t ino;
  unsigned generation;
  auto operator<=>(const Identity&) const = default;
};

struct Entry {
  Identity id;
  bool folder;
};
using Names = std::map<std::string, Entry>;

// The watched folder as the disk holds it.
struct Disk {
  std::string root;
  Identity rootId{};
  std::map<std::pair<dev_t, ino_t>, unsigned> generations;
  std::map<Identity, std::string> files;  // content at the last sync
  std::map<Identity, Names> folders;      // names at the last sync
  std::vector<FolderState> states;

  Identity identityOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, generations[{st.st_dev, st.st_ino}]};
  }
};

std::mutex mu;
Disk* disk = nullptr;  // the watch, when there is one
std::atomic<bool> watching = false;

std::string readAll(int fd) {
  std::string out;
  char buf[65536];
  for (ssize_t n; (n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(out.size()))) > 0;)
    out.append(buf, static_cast<size_t>(n));
  return out;
}

// A file's content through a descriptor of its own (the caller's may be open
// for writing only).
std::string contentOf(int fd) {
  int own = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
  if (own < 0) return {};
  std::string out = readAll(own);
  ::close(own);
  return out;
}

// A folder's files and folders (symbolic links and the like are left out).
Names namesOf(Disk& d, int folderFd) {
  Names out;
  int own = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return out;
  DIR* dir = ::fdopendir(own);
  if (!dir) {
    ::close(own);
    return out;
  }
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    struct stat st{};
    if (name == "." || name == ".." || ::fstatat(own, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) out[name] = {d.identityOf(st), S_ISDIR(st.st_mode)};
  }
  ::closedir(dir);
  return out;
}

// Takes a folder as it is now as on the disk, everything in it included.
void takeAsOnDisk(Disk& d, int folderFd) {
  Names names = namesOf(d, folderFd);
  struct stat st{};
  ::fstat(folderFd, &st);
  d.folders[d.identityOf(st)] = names;
  for (const auto& [name, entry] : names) {
    int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    if (entry.folder) takeAsOnDisk(d, fd);
    else d.files[entry.id] = readAll(fd);
    ::close(fd);
  }
}

void collect(const Disk& d, const Identity& folder, const std::string& prefix, FolderState& out) {
  auto names = d.folders.find(folder);
  if (names == d.folders.end()) return;  // a folder never synced holds nothing
  for (const auto& [name, entry] : names->second) {
    std::string path = prefix + name;
    if (entry.folder) {
      out[path] = std::nullopt;
      collect(d, entry.id, path + "/", out);
    } else {
      auto content = d.files.find(entry.id);
      out[path] = content == d.files.end() ? std::string() : content->second;  // never synced: empty
    }
  }
}

FolderState stateOf(const Disk& d) {
  FolderState out;
  collect(d, d.rootId, "", out);
  return out;
}

bool inside(const Disk& d, int fd) {
  char path[PATH_MAX];
  ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
  if (n <= 0) return false;
  std::string p(path, static_cast<size_t>(n));
  return p == d.root || p.starts_with(d.root + "/");
}

}  // namespace

std::unique_ptr<PowerCut> PowerCut::Watch(const std::string& folder) {
  std::lock_guard lk(mu);
  if (disk) throw std::logic_error("PowerCut: one watch at a time");
  char real[PATH_MAX];
  if (!::realpath(folder.c_str(), real)) throw std::runtime_error("PowerCut: no folder " + folder);
  auto d = std::make_unique<Disk>();
  d->root = real;
  int fd = ::open(real, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st{};
  ::fstat(fd, &st);
  d->rootId = d->identityOf(st);
  takeAsOnDisk(*d, fd);
  ::close(fd);
  d->states.push_back(stateOf(*d));
  disk = d.release();
  watching = true;
  return std::unique_ptr<PowerCut>(new PowerCut());
}

PowerCut::~PowerCut() {
  std::lock_guard lk(mu);
  watching = false;
  delete disk;
  disk = nullptr;
}

std::vector<FolderState> PowerCut::States() const {
  std::lock_guard lk(mu);
  return disk->states;
}

FolderState PowerCut::Now() const {
  std::lock_guard lk(mu);
  return disk->states.back();
}

void PowerCut::Restore(const FolderState& state, const std::string& folder) {
  for (const auto& [path, content] : state) {  // in order: a folder before what it holds
    if (!content) std::filesystem::create_directories(folder + "/" + path);
    else std::ofstream(folder + "/" + path, std::ios::binary) << *content;
  }
}

// What hooks.c reports (extern "C" names, whatever the namespace).
extern "C" int vv_power_cut_watching(void) { return watching ? 1 : 0; }

extern "C" void vv_power_cut_synced(int fd) {
  if (!watching) return;
  std::lock_guard lk(mu);
  if (!disk || !inside(*disk, fd)) return;
  struct stat st{};
  if (::fstat(fd, &st) != 0) return;
  if (S_ISDIR(st.st_mode)) disk->folders[disk->identityOf(st)] = namesOf(*disk, fd);
  else if (S_ISREG(st.st_mode)) disk->files[disk->identityOf(st)] = contentOf(fd);
  else return;
  disk->states.push_back(stateOf(*disk));
}

static void created(const struct stat& st) {
  std::lock_guard lk(mu);
  if (disk) disk->generations[{st.st_dev, st.st_ino}]++;
}

extern "C" void vv_power_cut_created_fd(int fd) {
  struct stat st{};
  if (watching && ::fstat(fd, &st) == 0) created(st);
}

extern "C" void vv_power_cut_created_at(int dirfd, const char* path) {
  struct stat st{};
  if (watching && ::fstatat(dirfd, path, &st, AT_SYMLINK_NOFOLLOW) == 0) created(st);
}

}  // namespace vv::test_support
