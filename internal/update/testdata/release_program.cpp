// Stands in for a release's program in tests: a real ELF program of this
// machine that, asked for "--version", prints the version that the tests
// appended to its file after the ELF image ("\nvv-test-version=1.2.3\n",
// see update/test_support.h), which the loader ignores.
//
// Started otherwise, it does what a second tag says ("\nvv-test-start=...\n"),
// before main, as a release that dies before any of its own code runs:
//   abort          aborts at once
//   abort-later    aborts after 5 s
//   hang           never ends
//   confirm        confirms its start to the update's watcher, then ends
//   (none)         ends at once, status 0
// With VV_TEST_STARTS set it first appends a line to that file: its version,
// what the update's watcher told it, and what it was handed over.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

std::string ownFile() {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string tag(const std::string& self, std::string_view name) {
  const std::string key = "\nvv-test-" + std::string(name) + "=";
  auto at = self.rfind(key);
  if (at == std::string::npos) return "";
  at += key.size();
  return self.substr(at, self.find('\n', at) - at);
}

bool askedForVersion() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto first = args.find('\0');
  return first != std::string::npos && args.compare(first + 1, std::string::npos, std::string("--version\0", 10)) == 0;
}

std::string handedOver() {
  const char* fd = std::getenv("VV_HANDOFF_FD");
  if (!fd) return "";
  std::ifstream in(std::string("/proc/self/fd/") + fd, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void record(const std::string& version) {
  const char* file = std::getenv("VV_TEST_STARTS");
  if (!file) return;
  std::string failed = std::getenv("VV_UPDATE_FAILED") ? std::getenv("VV_UPDATE_FAILED") : "";
  for (char& c : failed)
    if (c == '\n') c = ' ';
  std::ofstream(file, std::ios::app) << version << " [" << failed << "] handed [" << handedOver() << "]\n";
}

const int started = [] {
  if (askedForVersion()) return 0;
  const std::string self = ownFile();
  record(tag(self, "version"));
  const std::string what = tag(self, "start");
  if (what == "abort") std::abort();
  if (what == "abort-later") {
    ::sleep(5);
    std::abort();
  }
  if (what == "hang")
    for (;;) ::pause();
  if (what == "confirm")
    if (const char* fd = std::getenv("VV_READY_FD")) (void)!::write(std::atoi(fd), "R", 1);
  std::_Exit(0);
}();

}  // namespace

int main() {
  std::cout << tag(ownFile(), "version") << "\n";
  return started;
}
