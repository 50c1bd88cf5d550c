#pragma once
// Each subcommand lives in its own file and registers itself here, so that
// adding a command never touches main.cpp.
#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

namespace vv::cli {

// Exit codes of every command.
inline constexpr int kExitOK = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Called once with the root app; it adds its subcommand and returns the
// function to run when that subcommand was chosen (returning the exit code).
using Setup = std::function<std::function<int()>(CLI::App& root)>;

struct Registrar {
  Registrar(std::string name, Setup setup);
};

struct Registered {
  std::string name;
  Setup setup;
};
std::vector<Registered>& Commands();

}  // namespace vv::cli
