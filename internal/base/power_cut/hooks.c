// The C library calls that PowerCut follows, standing in for the C library's
// own: a test program that links this library gets these wherever it (or any
// library it loads) calls them. Each calls the real one (every open the real
// openat) and tells power_cut.cpp what happened. The C library's own inner calls (mkostemp's
// open, say) are not seen, so the calls that create files are followed at
// their outermost name.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// In power_cut.cpp.
int vv_power_cut_watching(void);
void vv_power_cut_synced(int fd);
void vv_power_cut_created_fd(int fd);
void vv_power_cut_created_at(int dirfd, const char* path);

// The C library's own name (copied through memcpy: ISO C has no cast from
// dlsym's object pointer to a function pointer).
#define REAL(name)                            \
  static __typeof__(&name) real_##name = 0;   \
  if (!real_##name) {                         \
    void* found = dlsym(RTLD_NEXT, #name);    \
    memcpy(&real_##name, &found, sizeof found); \
  }

int fsync(int fd) {
  REAL(fsync);
  int rc = real_fsync(fd);
  if (rc == 0) vv_power_cut_synced(fd);
  return rc;
}

int fdatasync(int fd) {
  REAL(fdatasync);
  int rc = real_fdatasync(fd);
  if (rc == 0) vv_power_cut_synced(fd);
  return rc;
}

// Whether an open with flags may create path: only then is it looked at
// first, and only while a watch is on.
static int mayCreate(int dirfd, const char* path, int flags) {
  if (!(flags & O_CREAT) || !vv_power_cut_watching()) return 0;
  struct stat st;
  return fstatat(dirfd, path, &st, AT_SYMLINK_NOFOLLOW) != 0;
}

static int opened(int fd, int created) {
  if (fd >= 0 && created) vv_power_cut_created_fd(fd);
  return fd;
}

// Every open comes down to the real openat: open is openat in the folder
// the process works in, and the 64-bit names are the same calls here.
static int openAt(int dirfd, const char* path, int flags, mode_t mode) {
  REAL(openat);
  int created = mayCreate(dirfd, path, flags);
  return opened(real_openat(dirfd, path, flags, mode), created);
}

// mode: the optional argument after flags, there when flags need one.
#define TAKE_MODE(flags)                                                                   \
  va_list ap;                                                                              \
  va_start(ap, flags);                                                                     \
  mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, unsigned) : 0; \
  va_end(ap)

int open(const char* path, int flags, ...) {
  TAKE_MODE(flags);
  return openAt(AT_FDCWD, path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  TAKE_MODE(flags);
  return openAt(AT_FDCWD, path, flags, mode);
}
int openat(int dirfd, const char* path, int flags, ...) {
  TAKE_MODE(flags);
  return openAt(dirfd, path, flags, mode);
}
int openat64(int dirfd, const char* path, int flags, ...) {
  TAKE_MODE(flags);
  return openAt(dirfd, path, flags, mode);
}
int creat(const char* path, mode_t mode) { return openAt(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode); }
int creat64(const char* path, mode_t mode) { return openAt(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode); }

// Temporary files: always new.
#define MAKE_TEMPORARY(name, params, args) \
  int name params {                        \
    REAL(name);                            \
    return opened(real_##name args, 1);    \
  }
MAKE_TEMPORARY(mkstemp, (char* t), (t))
MAKE_TEMPORARY(mkstemp64, (char* t), (t))
MAKE_TEMPORARY(mkostemp, (char* t, int flags), (t, flags))
MAKE_TEMPORARY(mkostemp64, (char* t, int flags), (t, flags))
MAKE_TEMPORARY(mkstemps, (char* t, int suffix), (t, suffix))
MAKE_TEMPORARY(mkstemps64, (char* t, int suffix), (t, suffix))
MAKE_TEMPORARY(mkostemps, (char* t, int suffix, int flags), (t, suffix, flags))
MAKE_TEMPORARY(mkostemps64, (char* t, int suffix, int flags), (t, suffix, flags))

int mkdirat(int dirfd, const char* path, mode_t mode) {
  REAL(mkdirat);
  int rc = real_mkdirat(dirfd, path, mode);
  if (rc == 0) vv_power_cut_created_at(dirfd, path);
  return rc;
}

int mkdir(const char* path, mode_t mode) {
  REAL(mkdir);
  int rc = real_mkdir(path, mode);
  if (rc == 0) vv_power_cut_created_at(AT_FDCWD, path);
  return rc;
}

char* mkdtemp(char* t) {
  REAL(mkdtemp);
  char* made = real_mkdtemp(t);
  if (made) vv_power_cut_created_at(AT_FDCWD, made);
  return made;
}
