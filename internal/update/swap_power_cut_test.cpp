// The swap of a release folder against a power cut: the folder is prepared
// and flushed, then swapped in (by the exchange, or by the two renames of a
// file system without it). Whenever the power goes, the disk holds a release
// folder whose program is the old or the new one, whole; and once the swap
// has returned, the new one, with the replaced one whole beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/power_cut/power_cut.h"
#include "update/install.h"
#include "update/test_support.h"

namespace vv::update {
namespace {

using test_support::FolderState;
using test_support::PowerCut;
using namespace testing;

TEST(SwapPowerCut, EveryStateHoldsAWholeReleaseAndTheSwapLasts) {
  const std::string oldProgram = ReleaseProgram("1.0.0"), newProgram = ReleaseProgram("1.1.0");
  for (bool twoRenames : {false, true}) {
    SCOPED_TRACE(twoRenames ? "two renames" : "exchange");
    TempDir dir;
    const std::string apps = dir / "apps";
    WriteFile(apps + "/vedadu-vevad/vedadu-vevad-cli", oldProgram, 0755);
    WriteFile(apps + "/vedadu-vevad/.vedadu-vevad-release", "1.0.0\n");
    const Installation inst{apps + "/vedadu-vevad", "vedadu-vevad-cli"};
    auto cut = PowerCut::Watch(apps);

    // As an install prepares it, then the restart swaps it in.
    auto staging = MakeStaging(inst);
    ASSERT_TRUE(staging) << staging.error().Message();
    const std::string staged = *staging + "/release";
    WriteFile(staged + "/vedadu-vevad-cli", newProgram, 0755);
    WriteFile(staged + "/.vedadu-vevad-release", "1.1.0\n");
    ASSERT_TRUE(SyncTree(staged));
    ASSERT_TRUE(SwapIn(inst, staged, {.twoRenames = twoRenames}));

    const std::string program = "vedadu-vevad/vedadu-vevad-cli";
    for (const FolderState& state : cut->States()) {
      auto found = state.find(program);
      ASSERT_NE(found, state.end()) << "no release folder, or no program in it";
      EXPECT_TRUE(found->second == oldProgram || found->second == newProgram)
          << "a program of " << found->second.value_or("(a folder)").size() << " bytes";
    }
    EXPECT_EQ(cut->Now()[program], newProgram) << "the swap that returned is on the disk";
    EXPECT_EQ(cut->Now()["vedadu-vevad/.vedadu-vevad-release"], "1.1.0\n");
    // The replaced release, the way back, is whole where the new one was.
    const std::string wayBack = std::filesystem::path(staged).lexically_relative(apps) / "vedadu-vevad-cli";
    EXPECT_EQ(cut->Now()[wayBack], oldProgram);
  }
}

}  // namespace
}  // namespace vv::update
