// A private CUPS scheduler with raw queues "Queue1".."QueueN" (default 10),
// for measuring the programs with a printer list to fetch: prints
// "CUPS_SERVER=ADDRESS" once the queues are there, then runs until its
// standard input ends. Needs root, as the tests' scheduler does.
//
//   vv_private_cups [QUEUES]
#include <cstdio>
#include <iostream>
#include <string>

#include "printer/cups_fixture.h"

int main(int argc, char** argv) {
  const int queues = argc > 1 ? std::stoi(argv[1]) : 10;
  auto cups = vv::printer::CupsServer::Start();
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
