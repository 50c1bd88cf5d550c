#include "agent/job_pictures.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>

#include "agent/picture_writer.h"
#include "agent/test_receipt.h"
#include "agent/test_server.h"
#include "base/fs.h"
#include "config/config.h"
#include "render/png.h"

namespace vv::agent {
namespace {

using testing::Receipt;

// Noise does not compress: its size in the folder is known ahead.
render::Raster noise(int height, unsigned seed) {
  // One random bit for each dot, so a picture needs about width x height / 8 bytes: 576 x 100
  // gives 7200, plus a little for the PNG format. The seed makes each run draw the same dots.
  render::Raster r(576, height);
  std::mt19937 gen(seed);
  for (auto& p : r.pixels) p = (gen() & 1) ? 0 : 255;
  return r;
}

KeptJob job(int64_t id) { return {.JobID = id, .Type = "receipt", .Printer = "tcp://127.0.0.1:9", .OK = true, .At = "2026-12-16T10:00:00Z"}; }

std::vector<int64_t> jobIDs(const JobPictures& store) {
  std::vector<int64_t> ids;
  auto kept = store.List().value();
  for (const auto& k : kept) ids.push_back(k.JobID);
  return ids;
}

// Counts the files themselves, so a PNG the index no longer names still shows up.
size_t pngFiles(const std::string& dir) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.path().extension() == ".png";
  return n;
}

class JobPicturesTest : public ::testing::Test {
 protected:
  // Declared before dir, whose initial value asks home for its folder; members are set up in this
  // order.
  testing::PrivateHome home;
  std::string dir = home.Dir() + "/pictures";
};

TEST_F(JobPicturesTest, KeepsWhatWasDrawnPrivatelyAndListsItNewestFirst) {
  JobPictures store(dir);
  auto first = store.Keep(Receipt(), job(1));
  ASSERT_TRUE(first) << first.error().Message();
  auto second = store.Keep(Receipt(300), job(2));
  ASSERT_TRUE(second);
  // Both calls leave Image at 0, so the store picks the numbers, and a later picture must get the
  // higher one.
  EXPECT_GT(*second, *first);

  EXPECT_EQ(std::filesystem::status(dir).permissions(), std::filesystem::perms::owner_all);
  EXPECT_EQ(std::filesystem::status(store.PathOf(*first)).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  auto kept = store.List().value();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].Image, *second);
  EXPECT_EQ(kept[0].Picture, store.PathOf(*second));
  EXPECT_EQ(kept[1].Printer, "tcp://127.0.0.1:9");
  EXPECT_EQ(kept[1].Bytes, int64_t(std::filesystem::file_size(store.PathOf(*first))));

  // The file shows what the printer printed, at its width in dots.
  auto back = render::ReadPNG(store.PathOf(*second));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 576);
  EXPECT_EQ(back->height, 300);
  // Rows 10 and 11 differ at the same column, so a picture shifted by one row would fail here.
  EXPECT_EQ(back->at(5, 10), 0);
  EXPECT_EQ(back->at(5, 11), 255);
  EXPECT_EQ(back->at(450, 10), 255);
  EXPECT_EQ(store.Read(*second).value(), fs::ReadFile(store.PathOf(*second)).value());

  EXPECT_TRUE(store.Read(12345).error().Is(ErrPictureNotFound()));
  EXPECT_TRUE(store.Read(-1).error().Is(ErrPictureNotFound()));
  ASSERT_TRUE(store.RemoveAll());
  EXPECT_FALSE(std::filesystem::exists(dir));
  EXPECT_TRUE(store.Read(*first).error().Is(ErrPictureNotFound()));
  // With the folder gone the index is missing, which reads as an empty list and not as an error.
  EXPECT_TRUE(store.List().value().empty());
}

TEST_F(JobPicturesTest, TheOldestGoBeyondFiftyPictures) {
  JobPictures store(dir);
  // 53 pictures against a limit of 50: jobs 1, 2 and 3 go, which leaves 53 at the front and 4 at
  // the back.
  for (int64_t id = 1; id <= 53; ++id) ASSERT_TRUE(store.Keep(Receipt(40), job(id)));
  auto ids = jobIDs(store);
  ASSERT_EQ(ids.size(), kMaxJobPictures);
  EXPECT_EQ(ids.front(), 53);
  EXPECT_EQ(ids.back(), 4);
  EXPECT_EQ(pngFiles(dir), kMaxJobPictures);
}

TEST_F(JobPicturesTest, TheOldestGoBeyondTheRoomForPictures) {
  // Three noise pictures of 576x100 take 3 x ~7.3 kB: room for two.
  const int64_t room = 16 * 1024;
  JobPictures store(dir, {.count = 50, .bytes = room});
  // Job 3 brings the total to about 21.9 kB, over the 16 kB of room, so job 1 goes; job 4 pushes
  // out job 2 in the same way.
  for (int64_t id = 1; id <= 4; ++id) ASSERT_TRUE(store.Keep(noise(100, unsigned(id)), job(id)));
  EXPECT_EQ(jobIDs(store), (std::vector<int64_t>{4, 3}));
  int64_t total = 0;
  auto kept = store.List().value();
  for (const auto& k : kept) total += k.Bytes;
  EXPECT_LE(total, room);
  EXPECT_EQ(pngFiles(dir), 2u);

  // A picture larger than all the room is not kept at all.
  auto huge = store.Keep(noise(400, 9), job(5));
  ASSERT_FALSE(huge);
  EXPECT_TRUE(store.List().value().empty());
  EXPECT_EQ(pngFiles(dir), 0u);
}

TEST_F(JobPicturesTest, ADamagedIndexStartsAfreshWithoutStrays) {
  JobPictures store(dir);
  ASSERT_TRUE(store.Keep(Receipt(), job(1)));
  ASSERT_TRUE(fs::WriteFileAtomic(dir + "/index.json", "{not json"));
  // The first picture is no longer named by the index, so this call removes it as a stray and one
  // file remains.
  ASSERT_TRUE(store.Keep(Receipt(), job(2)));
  EXPECT_EQ(jobIDs(store), (std::vector<int64_t>{2}));
  EXPECT_EQ(pngFiles(dir), 1u);
}

TEST_F(JobPicturesTest, TwoProcessesKeepingAtOnceLoseNothing) {
  // The agent and the window keep pictures in the same folder: two processes
  // that each keep pictures as fast as they can, started together.
  constexpr int kEach = 15;
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> keepers;
  for (int64_t first : {100, 200}) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      char c;
      (void)::read(go[0], &c, 1);  // returns when the parent closes its end
      JobPictures store(dir);
      for (int64_t id = first; id < first + kEach; ++id)
        if (!store.Keep(Receipt(40), job(id))) ::_exit(1);
      ::_exit(0);
    }
    keepers.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);
  for (pid_t pid : keepers) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a keeper failed";
  }

  // Every picture of both is listed once, with its own number and file.
  JobPictures store(dir);
  auto kept = store.List().value();
  std::set<int64_t> ids, images;
  for (const auto& k : kept) {
    ids.insert(k.JobID);
    images.insert(k.Image);
    EXPECT_TRUE(store.Has(k.Image)) << k.Image;
  }
  EXPECT_EQ(kept.size(), size_t(2 * kEach));
  EXPECT_EQ(ids.size(), size_t(2 * kEach));
  EXPECT_EQ(images.size(), size_t(2 * kEach));
  EXPECT_EQ(pngFiles(dir), size_t(2 * kEach));
}

// Files of this process may grow to bytes at most while it lives; a write
// beyond fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  sighandler_t previous_;
};

TEST_F(JobPicturesTest, AFailedIndexWriteLeavesTheStoreAsItWas) {
  JobPictures store(dir);
  for (int64_t id = 1; id <= 30; ++id) ASSERT_TRUE(store.Keep(Receipt(40), job(id)));
  const auto before = store.List().value();
  const auto indexBytes = std::filesystem::file_size(dir + "/index.json");
  const auto pictureBytes = std::filesystem::file_size(before.front().Picture);
  ASSERT_LT(pictureBytes * 2, indexBytes) << "the fixture needs an index larger than a picture";

  // Room for the new picture, not for the index that would name it.
  int64_t image = NewPictureNumber();
  KeptJob next = job(31);
  next.Image = image;
  {
    FileSizeLimit limit(pictureBytes * 2);
    auto failed = store.Keep(Receipt(40), next);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().Message().find("index.json"), std::string::npos) << failed.error().Message();
  }
  // The new picture went with its index; the old ones are all still there.
  EXPECT_FALSE(store.Has(image));
  auto after = store.List().value();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].Image, before[i].Image);
    EXPECT_TRUE(store.Has(after[i].Image));
  }
  EXPECT_EQ(pngFiles(dir), before.size());
  for (const auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();

  // With room again the same picture is kept.
  ASSERT_TRUE(store.Keep(Receipt(40), next));
  EXPECT_EQ(store.List().value().front().Image, image);
}

TEST_F(JobPicturesTest, TheSettingDecidesAndForgettingRemovesAll) {
  MemoryLogger log;
  const config::Config on = config::Load().value();
  int64_t kept = KeepJobPicture(log, on, Receipt(), job(1));
  ASSERT_GT(kept, 0) << "kept by default";
  // The writer reads the setting again before it stores, so this picture must be done before the
  // setting is turned off below.
  SharedPictureWriter().Await(kept);
  EXPECT_EQ(KeepJobPicture(log, on, render::Raster{}, job(3)), 0) << "nothing drawn, nothing kept";

  ASSERT_TRUE(config::Update([](config::Config& c) { c.NoJobPictures = true; }).ok());
  EXPECT_EQ(KeepJobPicture(log, config::Load().value(), Receipt(), job(4)), 0);
  // Turned off after the print began: the writer asks again and keeps nothing.
  int64_t late = KeepJobPicture(log, on, Receipt(), job(5));
  ASSERT_GT(late, 0);
  SharedPictureWriter().Await(late);
  auto store = AppJobPictures().value();
  EXPECT_EQ(jobIDs(store), (std::vector<int64_t>{1})) << "nothing added while off";

  ASSERT_TRUE(ForgetJobPictures());
  EXPECT_FALSE(std::filesystem::exists(store.Dir()));
  EXPECT_TRUE(store.Read(kept).error().Is(ErrPictureNotFound()));
}

}  // namespace
}  // namespace vv::agent
