/*
 * Runs the payment journal against real SQLite files, from creating its folder to surviving a kill
 * or a power cut. The fixture supplies a fresh folder and opens the journal in it; states that the
 * journal's own calls cannot produce or show are planted or read through a second Database
 * connection to the same file. The usual path is EnsureReceived, MarkPayStarted, SaveResult,
 * MarkResolved, with Get and Unresolved reading the row back in between. The last two tests repeat
 * these steps while a child process is killed, or while the folder is rebuilt as a power cut would
 * leave it.
 */
#include "payjournal/journal.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/power_cut/power_cut.h"
#include "base/test_temp_dir.h"

namespace vv::payjournal {
namespace {

namespace stdfs = std::filesystem;

// A small report body for SaveResult. The member pointers in jsonFields tie each field to its JSON
// key, and the lifecycle test compares the encoded bytes, so renaming or reordering the keys
// changes what it expects.
struct Payload {
  std::string AttemptID;
  std::string Status;
  std::string Note;
  static auto jsonFields() {
    return std::tuple{json::F("attempt_id", &Payload::AttemptID), json::F("status", &Payload::Status),
                      json::F("note", &Payload::Note, json::OmitEmpty)};
  }
};

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vv-journal-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    // Neither "app" nor "state" is created here, so Journal::Open has to make both levels itself.
    dir_ = root_ + "/app/state";
  }
  void TearDown() override { stdfs::remove_all(root_); }

  std::unique_ptr<Journal> open() {
    auto j = Journal::Open(dir_);
    // EXPECT is used because the ASSERT macros need a function returning void. A failed opening is
    // recorded and gives a null pointer, so a caller that goes on to use the journal should check
    // it first.
    EXPECT_TRUE(j.has_value()) << (j ? "" : j.error().Message());
    return j ? std::move(*j) : nullptr;
  }
  // A second connection of the test's own, for planting rows the journal
  // itself would never write.
  void exec(const std::string& sql) {
    auto db = Database::Open(dir_ + "/payment_journal.sqlite");
    ASSERT_TRUE(db.has_value());
    // The journal may have the same file open, so this connection waits up to 5000 ms for a lock
    // instead of failing at once. A failed ASSERT here leaves only exec, not the test that called
    // it.
    ASSERT_TRUE(db->Exec("PRAGMA busy_timeout=5000").has_value());
    auto r = db->Exec(sql);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
  }

  std::string root_, dir_;
};

TEST_F(JournalTest, OpenCreatesPrivateFolderAndTableAndReopenKeepsRows) {
  auto j = open();
  ASSERT_TRUE(j);
  struct stat st{};
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and leaves the permission bits to compare.
  EXPECT_EQ(st.st_mode & 0777, 0700);
  ASSERT_EQ(::stat((root_ + "/app").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700);
  ASSERT_EQ(::stat((dir_ + "/payment_journal.sqlite").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  auto empty = j->Unresolved();
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());

  ASSERT_TRUE(j->EnsureReceived("op-1", "att-1").has_value());
  ASSERT_TRUE(j->MarkPayStarted("op-1").has_value());
  ASSERT_TRUE(j->Close().has_value());
  EXPECT_TRUE(j->Close().has_value()) << "a second close does nothing";

  auto again = open();
  auto e = again->Get("op-1");
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->AttemptID, "att-1");
  EXPECT_EQ(e->Status, "pay_started");

  auto db = Database::Open(dir_ + "/payment_journal.sqlite");
  auto cols = db->Prepare("SELECT name, type, \"notnull\", pk FROM pragma_table_info('payment_agent_journal')");
  std::vector<std::string> got;
  while (*cols->Step()) got.push_back(cols->Text(0) + " " + cols->Text(1) + " " + cols->Text(2) + cols->Text(3));
  // Each string is name, type, then the "notnull" and "pk" flags with no space between them.
  // "operation_id TEXT 01" is thus a primary key without a declared NOT NULL, and "attempt_id TEXT
  // 10" is a NOT NULL column outside the key.
  EXPECT_THAT(got, ::testing::ElementsAre("operation_id TEXT 01", "attempt_id TEXT 10", "status TEXT 10",
                                          "provider_transaction_id TEXT 00", "result_payload TEXT 00",
                                          "pay_started_at TEXT 00", "updated_at TEXT 10", "last_error TEXT 00"));
  // WAL mode is recorded in the database file, so a connection that never asked for it still
  // reports it.
  auto mode = db->Prepare("PRAGMA journal_mode");
  ASSERT_TRUE(*mode->Step());
  EXPECT_EQ(mode->Text(0), "wal");
}

TEST_F(JournalTest, OpenFailsWhenTheFolderIsAFile) {
  // Only the parent is made as a folder; the journal's own path then becomes a regular file.
  stdfs::create_directories(root_ + "/app");
  { std::ofstream(dir_) << "x"; }
  auto j = Journal::Open(dir_);
  ASSERT_FALSE(j.has_value());
  EXPECT_THAT(j.error().Message(), ::testing::HasSubstr("not a directory"));
}

// A damaged file fails the opening, and is kept as it is: it may be the
// only record of payments under way.
TEST_F(JournalTest, DamagedFileFailsToOpenAndIsLeftAlone) {
  const std::string path = dir_ + "/payment_journal.sqlite";
  {
    auto j = open();
    ASSERT_TRUE(j->EnsureReceived("op-1", "a"));
    // Closing the last connection moves the WAL content into the main file, so the bytes read
    // below are the complete database.
    ASSERT_TRUE(j->Close());
  }
  std::string whole;
  {
    std::ifstream in(path, std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Guarantees that substr(16, 20) below finds its full 20 bytes.
  ASSERT_GT(whole.size(), 100u);
  // The first case is no database at all. The second has the right 16-byte signature (15
  // characters and a NUL) followed by 20 genuine bytes, so it stops at 36 bytes, inside SQLite's
  // 100-byte header. The NUL is added separately because a plain literal would end at it when
  // converted to a string.
  for (const std::string& damaged : {std::string(4096, 'x'), "SQLite format 3" + std::string(1, '\0') + whole.substr(16, 20)}) {
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged; }
    auto j = Journal::Open(dir_);
    ASSERT_FALSE(j.has_value()) << "a damaged journal was taken for a good one";
    EXPECT_FALSE(j.error().Message().empty());
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged) << "the damaged file was changed";
  }
}

TEST_F(JournalTest, OperationLifecycle) {
  auto j = open();
  auto before = std::chrono::system_clock::now();
  auto first = j->EnsureReceived("op-1", "att-1");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->Status, "received");
  EXPECT_FALSE(first->PayStartedAt.has_value());
  EXPECT_GE(first->UpdatedAt, before - std::chrono::seconds(1));

  ASSERT_TRUE(j->MarkPayStarted("op-1").has_value());
  auto started = j->Get("op-1");
  ASSERT_TRUE(started->PayStartedAt.has_value());
  // Starting the payment must store one and the same instant in both columns, not two readings of
  // the clock.
  EXPECT_EQ(*started->PayStartedAt, started->UpdatedAt);

  // A new attempt id from the server changes nothing that is stored.
  auto again = j->EnsureReceived("op-1", "att-2");
  EXPECT_EQ(again->AttemptID, "att-1");
  EXPECT_EQ(again->Status, "pay_started");

  Payload p{"att-1", "approved", "a <b> & \"c\""};
  ASSERT_TRUE(j->SaveResult("op-1", "approved", "RRN42", p, "").has_value());
  auto saved = j->Get("op-1");
  EXPECT_EQ(saved->Status, "approved");
  EXPECT_EQ(saved->ProviderTransactionID, "RRN42");
  EXPECT_EQ(saved->ResultPayload, json::Encode(p));
  EXPECT_EQ(saved->ResultPayload,
            R"({"attempt_id":"att-1","status":"approved","note":"a \u003cb\u003e \u0026 \"c\""})");
  EXPECT_EQ(saved->LastError, "");
  EXPECT_EQ(saved->PayStartedAt, started->PayStartedAt);

  auto open1 = j->Unresolved();
  // An approved operation still counts as unresolved: it leaves the list only when MarkResolved
  // records that the server accepted it.
  ASSERT_EQ(open1->size(), 1u);
  EXPECT_EQ((*open1)[0].OperationID, "op-1");

  ASSERT_TRUE(j->MarkResolved("op-1").has_value());
  auto done = j->Get("op-1");
  EXPECT_EQ(done->Status, "resolved");
  EXPECT_EQ(done->ResultPayload, json::Encode(p)) << "the report body stays";
  EXPECT_TRUE(j->Unresolved()->empty());

  // Starting again from a later status changes nothing.
  ASSERT_TRUE(j->MarkPayStarted("op-1").has_value());
  EXPECT_EQ(j->Get("op-1")->Status, "resolved");
}

TEST_F(JournalTest, MissingRowsAndUnknownStatuses) {
  auto j = open();
  auto missing = j->Get("nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().Is(ErrNoRows()));
  auto start = j->MarkPayStarted("nope");
  ASSERT_FALSE(start.has_value());
  EXPECT_TRUE(start.error().Is(ErrNoRows()));
  // Writing an outcome for a row that does not exist is not an error.
  EXPECT_TRUE(j->SaveResult("nope", "unknown", "", Payload{}, "x").has_value());
  EXPECT_TRUE(j->MarkResolved("nope").has_value());
  EXPECT_FALSE(j->Get("nope").has_value());

  exec("INSERT INTO payment_agent_journal (operation_id, attempt_id, status, updated_at) "
       "VALUES ('odd', 'a', 'weird', '2025-01-01T00:00:00Z')");
  auto odd = j->MarkPayStarted("odd");
  ASSERT_FALSE(odd.has_value());
  EXPECT_EQ(odd.error().Message(), "cannot start pay from status weird");
  EXPECT_EQ(j->Get("odd")->Status, "weird");
  // The failed transaction was rolled back: the journal can still write.
  EXPECT_TRUE(j->EnsureReceived("op-2", "a").has_value());
}

TEST_F(JournalTest, SaveResultRejectsNonOutcomeStatusesAndWritesNothing) {
  auto j = open();
  ASSERT_TRUE(j->EnsureReceived("op-1", "a").has_value());
  ASSERT_TRUE(j->MarkPayStarted("op-1").has_value());
  // The first three are real journal statuses but not outcomes; the empty string and the capital
  // in "Approved" show that the match is exact.
  for (std::string status : {"resolved", "pay_started", "received", "", "Approved"}) {
    auto r = j->SaveResult("op-1", status, "t", Payload{}, "e");
    ASSERT_FALSE(r.has_value()) << status;
    EXPECT_EQ(r.error().Message(), "invalid result status " + status);
  }
  auto e = j->Get("op-1");
  // SaveResult checks the status before it encodes or stores anything, so the row keeps its
  // earlier state.
  EXPECT_EQ(e->Status, "pay_started");
  EXPECT_EQ(e->ResultPayload, "");
  EXPECT_EQ(e->ProviderTransactionID, "");
}

TEST_F(JournalTest, UnresolvedListsOpenOutcomesOldestFirst) {
  auto j = open();
  // Whole seconds are stored without a fraction, so the text "…:02Z" sorts
  // after "…:02.5Z" although it is earlier.
  exec("INSERT INTO payment_agent_journal (operation_id, attempt_id, status, updated_at) VALUES "
       "('recv', 'a', 'received', '2025-03-01T09:00:00Z'),"
       "('done', 'a', 'resolved', '2025-03-01T09:00:00Z'),"
       "('late', 'a', 'approved', '2025-03-01T09:15:03Z'),"
       "('half', 'a', 'unknown', '2025-03-01T09:15:02.5Z'),"
       "('whole', 'a', 'declined', '2025-03-01T09:15:02Z'),"
       "('started', 'a', 'pay_started', '2025-03-01T08:00:00.000000001Z')");
  auto list = j->Unresolved();
  ASSERT_TRUE(list.has_value());
  std::vector<std::string> ids;
  for (auto& e : *list) ids.push_back(e.OperationID);
  // The four open rows were inserted in exactly the reverse of this order, so insertion order
  // cannot pass by luck. "recv" and "done" are absent: nothing has been started for one, and the
  // other is already accepted.
  EXPECT_THAT(ids, ::testing::ElementsAre("started", "whole", "half", "late"));
}

TEST_F(JournalTest, UnparsableTimesAreNotErrors) {
  auto j = open();
  // With no column list the values fill the table's eight columns in order, so 'yesterday' lands
  // in pay_started_at and 'garbage' in updated_at.
  exec("INSERT INTO payment_agent_journal VALUES "
       "('op', 'a', 'pay_started', NULL, NULL, 'yesterday', 'garbage', NULL)");
  auto e = j->Get("op");
  ASSERT_TRUE(e.has_value());
  EXPECT_FALSE(e->PayStartedAt.has_value());
  EXPECT_EQ(e->UpdatedAt, WallTime{});
  EXPECT_EQ(e->LastError, "");
  // A row with an unreadable time must still be listed, or its outcome would never be reported.
  ASSERT_EQ(j->Unresolved()->size(), 1u);
}

TEST_F(JournalTest, StoredTimesAreUtcWithNanoseconds) {
  auto j = open();
  ASSERT_TRUE(j->EnsureReceived("op", "a").has_value());
  auto db = Database::Open(dir_ + "/payment_journal.sqlite");
  auto st = db->Prepare("SELECT updated_at FROM payment_agent_journal");
  ASSERT_TRUE(*st->Step());
  std::string text = st->Text(0);
  // The fraction is optional and must end in a nonzero digit: ".5Z" matches, ".50Z" does not.
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?Z)"))) << text;
  // Parsing the stored text and formatting it again gives the same text, so no digits are lost on
  // the way.
  EXPECT_EQ(FormatRFC3339UTC(j->Get("op")->UpdatedAt), text);
}

// A thread's scheduler state in this process: 'R' running, 'S' asleep, ...
char threadState(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The thread name stands in parentheses and may itself contain spaces or ")", so the search runs
  // from the end. In "7 (a) b) S 1" the last ")" is followed by a space and then the state, 'S'.
  auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 ? line[close + 2] : '?';
}

// Another connection holding the write lock is waited for, not failed on.
TEST_F(JournalTest, WaitsForAnotherWriterInsteadOfFailing) {
  auto j = open();
  auto other = Database::Open(dir_ + "/payment_journal.sqlite");
  ASSERT_TRUE(other.has_value());
  // IMMEDIATE takes the write lock now; a plain BEGIN would take none until the first statement
  // needs it.
  ASSERT_TRUE(other->Exec("BEGIN IMMEDIATE").has_value());
  // The lock goes once the writer sleeps in its wait for it.
  const pid_t writer = ::gettid();
  std::atomic<bool> writing = false, committed = false;
  std::thread release([&] {
    while (!writing) std::this_thread::yield();
    while (threadState(writer) != 'S') std::this_thread::yield();
    // Set before the COMMIT, because the waiting writer may return the moment the lock goes; set
    // afterwards, the flag could still be false when the test reads it.
    committed = true;
    (void)other->Exec("COMMIT");
  });
  writing = true;
  auto e = j->EnsureReceived("op-1", "a");
  EXPECT_TRUE(committed) << "the write went ahead while the lock was held";
  // Joined before the fatal assertion below, since returning from the test with a joinable thread
  // would terminate the program.
  release.join();
  ASSERT_TRUE(e.has_value()) << e.error().Message();
  EXPECT_EQ(e->Status, "received");
}

// A process killed at any moment leaves every committed step in the file:
// the child journals operations and reports each commit through a pipe; the
// parent kills it mid-stream and reopens the journal.
TEST_F(JournalTest, CommittedStepsSurviveAKilledProcess) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    auto j = Journal::Open(dir_);
    // The child leaves through _exit so that it never runs the parent's test teardown, which would
    // delete the folder under test. The differing codes tell which step failed.
    if (!j) ::_exit(2);
    for (int i = 0;; ++i) {
      std::string id = "op-" + std::to_string(i);
      if (!(*j)->EnsureReceived(id, "a") || !(*j)->MarkPayStarted(id)) ::_exit(3);
      // The id is sent only after both calls have returned, so any id the parent reads must
      // already be "pay_started" in the file.
      std::string line = id + "\n";
      if (::write(fds[1], line.data(), line.size()) < 0) ::_exit(4);
    }
  }
  ::close(fds[1]);
  std::string seen;
  char buf[256];
  while (std::count(seen.begin(), seen.end(), '\n') < 20) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    // A read of 0 means the write end is closed everywhere. That can be seen only because the
    // parent closed its own copy above.
    ASSERT_GT(n, 0) << "child ended early";
    seen.append(buf, static_cast<size_t>(n));
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(fds[0]);
  // Confirms that the signal ended the child, rather than one of its own error exits.
  ASSERT_TRUE(WIFSIGNALED(status));

  auto j = open();
  ASSERT_TRUE(j);
  // Cuts at the last newline, which drops an id that arrived only in part: "op-0\nop-1\nop-"
  // leaves "op-0" and "op-1".
  std::istringstream lines(seen.substr(0, seen.rfind('\n')));
  std::string id;
  int checked = 0;
  while (std::getline(lines, id)) {
    auto e = j->Get(id);
    ASSERT_TRUE(e.has_value()) << id;
    EXPECT_EQ(e->Status, "pay_started") << id;
    ++checked;
  }
  EXPECT_GE(checked, 20);
  auto db = Database::Open(dir_ + "/payment_journal.sqlite");
  auto check = db->Prepare("PRAGMA integrity_check");
  ASSERT_TRUE(*check->Step());
  EXPECT_EQ(check->Text(0), "ok");
}

// A killed process leaves its writes to the page cache; a power cut keeps
// only what was synced. Every step, once its call returns, is still there
// when the journal is opened from what a power cut at that moment leaves.
TEST_F(JournalTest, CommittedStepsSurviveAPowerCut) {
  auto j = open();
  ASSERT_TRUE(j);
  auto cut = test_support::PowerCut::Watch(dir_);
  auto statusAfterPowerCut = [&] {
    test_support::TempDir left("vv-journal-after-power-cut");
    // The state is restored into a separate folder, so the original journal stays open and the
    // next step continues on it.
    test_support::PowerCut::Restore(cut->Now(), left.path());
    auto reopened = Journal::Open(left.path());
    // Failures come back as text, so the comparison below prints the reason in place of a status.
    if (!reopened) return "cannot open: " + reopened.error().Message();
    auto e = (*reopened)->Get("op-1");
    return e ? e->Status : std::string("no entry");
  };
  ASSERT_TRUE(j->EnsureReceived("op-1", "att-1").has_value());
  EXPECT_EQ(statusAfterPowerCut(), "received");
  ASSERT_TRUE(j->MarkPayStarted("op-1").has_value());
  EXPECT_EQ(statusAfterPowerCut(), "pay_started");
  ASSERT_TRUE(j->SaveResult("op-1", "approved", "RRN42", Payload{"att-1", "approved", ""}, "").has_value());
  EXPECT_EQ(statusAfterPowerCut(), "approved");
  ASSERT_TRUE(j->MarkResolved("op-1").has_value());
  EXPECT_EQ(statusAfterPowerCut(), "resolved");
}

}  // namespace
}  // namespace vv::payjournal
