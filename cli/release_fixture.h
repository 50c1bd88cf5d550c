#pragma once
// Test support for self-update runs with real release tarballs: this build's
// version (scripts/package) and the next patch version (scripts/package
// --next), unpacked and inspected the way a user's copy would be.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/build_settings.h"
#include "test_process.h"
#include "update/test_support.h"

namespace vv::cli::testing {

// "1.2.3" -> "1.2.4"; "" when the version does not end in a number.
inline std::string NextPatch(const std::string& version) {
  auto dot = version.rfind('.');
  if (dot == std::string::npos) return "";
  try {
    return version.substr(0, dot + 1) + std::to_string(std::stoi(version.substr(dot + 1)) + 1);
  } catch (...) {
    return "";
  }
}

inline std::string ReleaseName(const std::string& version) { return "vedadu-vevad-" + version + "-linux-amd64"; }

inline std::string Tarball(const std::string& version) {
  return std::filesystem::absolute(BinDir() + "/../packages/" + ReleaseName(version) + ".tar.gz")
      .lexically_normal()
      .string();
}

// Why the releases cannot be used, or "" when both tarballs are there.
inline std::string MissingReleases(const std::string& current, const std::string& next) {
  for (const auto& v : {current, next})
    if (v.empty() || !std::filesystem::exists(Tarball(v)))
      return "no release tarball " + Tarball(v) + " (scripts/package and scripts/package --next make them)";
  return "";
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The version written in a release folder's marker file.
inline std::string MarkedVersion(const std::string& folder) {
  std::string marker = ReadAll(folder + "/.vedadu-vevad-release");
  auto at = marker.find("version=");
  if (at == std::string::npos) return "";
  at += 8;
  return marker.substr(at, marker.find('\n', at) - at);
}

// A release of version that passes every check before the swap (both
// programs answer "--version" with it) and then, started, does what start
// says: "abort", "abort-later", "hang", or "" (ends at once, status 0), all
// before main (update/testdata/release_program.cpp). Written into dir.
inline std::string DyingRelease(const std::string& dir, const std::string& version, const std::string& start) {
  namespace ut = update::testing;
  const std::string name = ReleaseName(version), path = dir + "/" + name + ".tar.gz";
  const std::string program = ut::ReleaseProgram(version, start);
  ut::WriteArchive(path, {ut::Dir(name + "/"), ut::File(name + "/vedadu-vevad-cli", program, 0755),
                          ut::File(name + "/vedadu-vevad", program, 0755),
                          ut::File(name + "/.vedadu-vevad-release", "version=" + version + "\n")});
  return path;
}

// Everything in apps but the release folder: staging folders, replaced releases.
inline std::vector<std::string> Leftovers(const std::string& apps, const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(apps))
    if (e.path() != folder) names.push_back(e.path().filename().string());
  return names;
}

// Unpacks the release of version into apps; its folder.
inline std::string Unpack(const Home& home, const std::string& version, const std::string& apps) {
  std::filesystem::create_directories(apps);
  auto out = RunProgram({"/bin/tar", "-xzf", Tarball(version), "-C", apps}, home.Env());
  EXPECT_EQ(out.exitCode, 0) << out.err;
  return apps + "/" + ReleaseName(version);
}

// Waits up to limit for done().
template <class F>
bool Eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

}  // namespace vv::cli::testing
