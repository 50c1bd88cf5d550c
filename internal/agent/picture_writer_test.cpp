/*
 * Runs the background picture writer against a real store in a private home folder and checks
 * which pictures end up on disk. Tests build tasks through the fixture, hand them over, then use
 * Await, Drain or the writer's destructor as the point after which the store may be inspected.
 * Where timing matters, the task's wanted callback blocks the writer thread on a promise, so the
 * queue can be examined while one picture is held mid-write.
 */
#include "agent/picture_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "agent/test_receipt.h"
#include "agent/test_server.h"
#include "base/fs.h"
#include "render/png.h"

namespace vv::agent {
namespace {

using testing::Receipt;

class PictureWriterTest : public ::testing::Test {
 protected:
  // The store is set, so the writer never looks up the application's own. The failed callback runs
  // on the writer thread and appends to failures without a lock, so read failures only after Drain
  // or once the writer is destroyed.
  PictureTask task(int64_t jobID, std::function<bool()> wanted = nullptr) {
    KeptJob job{.JobID = jobID, .Type = "receipt", .Printer = "tcp://127.0.0.1:9", .OK = true, .At = "2026-12-16T10:00:00Z"};
    job.Image = NewPictureNumber();
    return {.store = store, .drawn = Receipt(), .job = job, .wanted = std::move(wanted),
            .failed = [this](std::string_view why) { failures.emplace_back(why); }};
  }

  // Every file in the folder is a whole picture or the index.
  void expectOnlyWholeFiles() {
    for (const auto& e : std::filesystem::directory_iterator(store.Dir())) {
      std::string name = e.path().filename().string();
      if (name == "index.json") continue;
      // A leftover such as "5.png.tmp-x" has the extension ".tmp-x", so it is caught here. ASSERT
      // leaves only this helper; the calling test goes on.
      ASSERT_EQ(e.path().extension(), ".png") << "a partial file is left: " << name;
      EXPECT_TRUE(render::ReadPNG(e.path().string())) << name << " is not a whole picture";
    }
  }

  // Must stay above store, whose initializer calls home.Dir(); members are built in declaration
  // order.
  testing::PrivateHome home;
  JobPictures store{home.Dir() + "/pictures"};
  std::vector<std::string> failures;
};

TEST_F(PictureWriterTest, HandedPicturesArriveUnderTheirNumbersNewestFirst) {
  PictureWriter writer;
  std::vector<int64_t> numbers;
  for (int64_t id = 1; id <= 3; ++id) {
    PictureTask t = task(id);
    // Inserted at the front, so numbers ends up in the newest-first order expected from List.
    numbers.insert(numbers.begin(), t.job.Image);
    ASSERT_TRUE(writer.Hand(std::move(t)));
  }
  // One thread takes pictures in the order handed over, so once the newest is done the earlier two
  // are as well.
  writer.Await(numbers.front());
  EXPECT_FALSE(writer.Pending(numbers.front()));
  writer.Drain();
  auto kept = store.List().value();
  ASSERT_EQ(kept.size(), 3u);
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i].Image, numbers[i]);
    EXPECT_TRUE(store.Has(kept[i].Image));
  }
  EXPECT_TRUE(failures.empty());
}

// While one picture is being written the queue takes only so many more;
// the rest is refused at once, never waited for.
TEST_F(PictureWriterTest, TheQueueIsBoundedAndAFullQueueRefuses) {
  PictureWriter writer(2);
  std::promise<void> entered, release;
  auto gate = release.get_future().share();
  PictureTask first = task(1, [&] {
    entered.set_value();
    gate.wait();
    return true;
  });
  int64_t firstImage = first.job.Image;
  ASSERT_TRUE(writer.Hand(std::move(first)));
  // Waits until the first picture has left the queue. Otherwise it could still occupy one of the
  // two places and the third would be refused.
  entered.get_future().wait();

  PictureTask second = task(2), third = task(3);
  int64_t secondImage = second.job.Image;
  EXPECT_TRUE(writer.Hand(std::move(second)));
  EXPECT_TRUE(writer.Hand(std::move(third)));
  PictureTask fourth = task(4);
  int64_t refused = fourth.job.Image;
  EXPECT_FALSE(writer.Hand(std::move(fourth))) << "the queue is full";
  // This one is no longer queued; Pending finds it through the number of the picture being
  // written.
  EXPECT_TRUE(writer.Pending(firstImage));
  EXPECT_TRUE(writer.Pending(secondImage));
  EXPECT_FALSE(writer.Pending(refused));

  release.set_value();
  writer.Drain();
  // One held at the gate plus two queued make three; the fourth never entered.
  EXPECT_EQ(store.List().value().size(), 3u);
  EXPECT_FALSE(store.Has(refused));
}

TEST_F(PictureWriterTest, NothingIsWrittenWhenNoLongerWanted) {
  PictureWriter writer;
  PictureTask t = task(1, [] { return false; });
  int64_t image = t.job.Image;
  ASSERT_TRUE(writer.Hand(std::move(t)));
  // Await returns although nothing was stored: it waits for the task to be finished with, not for
  // a file.
  writer.Await(image);
  EXPECT_FALSE(store.Has(image));
  EXPECT_TRUE(store.List().value().empty());
}

// Stopping writes what was handed over; what was dropped is not written,
// and no file is left half-written either way.
TEST_F(PictureWriterTest, StoppingLeavesWholePicturesOnly) {
  std::vector<int64_t> handed;
  {
    PictureWriter writer(8);
    for (int64_t id = 1; id <= 6; ++id) {
      PictureTask t = task(id);
      handed.push_back(t.job.Image);
      ASSERT_TRUE(writer.Hand(std::move(t)));
    }
  }
  // The writer's destructor has joined its thread by now, so no Drain is needed before looking.
  for (int64_t image : handed) EXPECT_TRUE(store.Has(image));
  expectOnlyWholeFiles();

  std::promise<void> entered, release;
  auto gate = release.get_future().share();
  int64_t dropped = 0;
  {
    PictureWriter writer(4);
    ASSERT_TRUE(writer.Hand(task(7, [&] {
      entered.set_value();
      gate.wait();
      return true;
    })));
    // Picture 7 must be in the writer's hands before DropQueued runs, or it would be dropped
    // together with picture 8.
    entered.get_future().wait();
    PictureTask queued = task(8);
    dropped = queued.job.Image;
    ASSERT_TRUE(writer.Hand(std::move(queued)));
    writer.DropQueued();
    EXPECT_FALSE(writer.Pending(dropped));
    // Has to come before the closing brace: the destructor joins the thread, which would wait at
    // the gate forever.
    release.set_value();
  }
  EXPECT_FALSE(store.Has(dropped));
  // Six from the first writer plus picture 7, which was already being written when the queue was
  // emptied.
  EXPECT_EQ(store.List().value().size(), handed.size() + 1);
  expectOnlyWholeFiles();
}

// A program stopped half-way through writing leaves its temporary file;
// the next picture kept clears it.
TEST_F(PictureWriterTest, ATemporaryFileLeftByAStoppedProgramIsCleared) {
  // No picture has been kept yet in this test, so the folder is made by hand to hold the leftover.
  std::filesystem::create_directories(store.Dir());
  std::string leftover = store.Dir() + "/1765879200000000.png.tmp-Ab3dEf";
  ASSERT_TRUE(fs::WriteFileAtomic(leftover, "\x89PNG half"));
  PictureWriter writer;
  ASSERT_TRUE(writer.Hand(task(1)));
  writer.Drain();
  EXPECT_FALSE(std::filesystem::exists(leftover));
  expectOnlyWholeFiles();
}

}  // namespace
}  // namespace vv::agent
