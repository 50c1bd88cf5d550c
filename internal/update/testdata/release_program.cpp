// Stands in for a release's program in tests: a real ELF program of this
// machine that, asked for "--version", prints the version that the tests
// appended to its file after the ELF image ("\nvv-test-version=1.2.3\n",
// see update/test_support.h), which the loader ignores.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  if (argc < 2 || std::string_view(argv[1]) != "--version") return 0;
  std::ifstream in("/proc/self/exe", std::ios::binary);
  std::string self((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  constexpr std::string_view kTag = "\nvv-test-version=";
  auto at = self.rfind(kTag);
  if (at == std::string::npos) return 1;
  at += kTag.size();
  std::cout << self.substr(at, self.find('\n', at) - at) << "\n";
  return 0;
}
