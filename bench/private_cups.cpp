// A private CUPS scheduler with raw queues "Queue1".."QueueN" (default 10),
// for measuring the programs with a printer list to fetch and for the
// browser tests: prints "CUPS_SERVER=ADDRESS" once the queues are there,
// then runs until its standard input ends. Needs root, as the tests'
// scheduler does.
//
//   vv_private_cups [QUEUES] [--backend SCHEME=SCRIPT]... [--policy FILE]
//
// --backend makes the scheduler's backends stand-ins: the shell script at
// SCRIPT runs for SCHEME, and no real backend runs. --policy puts the rules
// in FILE before the default policy's rule that allows everything.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "base/fs.h"
#include "printer/cups_fixture.h"

namespace {

int usage(const std::string& why) {
  std::cerr << "vv_private_cups: " << why << "\n"
            << "usage: vv_private_cups [QUEUES] [--backend SCHEME=SCRIPT]... [--policy FILE]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int queues = 10;
  vv::printer::CupsOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if ((arg == "--backend" || arg == "--policy") && i + 1 >= argc) return usage(std::string(arg) + " needs a value");
    if (arg == "--backend") {
      std::string given = argv[++i];
      auto eq = given.find('=');
      if (eq == std::string::npos || eq == 0) return usage("--backend wants SCHEME=SCRIPT, not " + given);
      auto script = vv::fs::ReadFile(given.substr(eq + 1));
      if (!script) return usage(script.error().Message());
      options.backends[given.substr(0, eq)] = *script;
    } else if (arg == "--policy") {
      auto rules = vv::fs::ReadFile(argv[++i]);
      if (!rules) return usage(rules.error().Message());
      options.policy = *rules;
    } else if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string_view::npos) {
      queues = std::stoi(std::string(arg));
    } else {
      return usage("unknown argument " + std::string(arg));
    }
  }
  auto cups = vv::printer::CupsServer::Start(options);
  if (!cups) {
    std::cerr << "vv_private_cups: " << cups.error().Message() << "\n";
    return 1;
  }
  for (int i = 1; i <= queues; ++i)
    if (auto r = (*cups)->AddRawQueue("Queue" + std::to_string(i), 9); !r) {
      std::cerr << "vv_private_cups: " << r.error().Message() << "\n";
      return 1;
    }
  std::cout << "CUPS_SERVER=" << (*cups)->Server() << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
  }
  return 0;
}
