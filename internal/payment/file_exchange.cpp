/*
 * Trades text files with a bank program through a shared folder. Pay clears old answers, writes
 * the request, records it in a process-wide ledger and polls until an answer settles, the limit
 * passes or the context ends; in the last two cases it tries to take the request back. GetStatus
 * looks once without waiting, and uses the ledger, or the payment's start time when the ledger
 * cannot help, to pass over answers that belong to another operation. Both hand the text to one
 * parser, which chooses among three layouts by the first line.
 */
#include "payment/file_exchange.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/text.h"
#include "payment/reply_parse.h"

namespace vv::payment {

namespace {

namespace stdfs = std::filesystem;

constexpr auto kDefaultTimeout = std::chrono::seconds(120);
constexpr auto kPollEvery = std::chrono::milliseconds(200);
constexpr auto kSettle = std::chrono::milliseconds(150);

constexpr std::string_view kRequestFile = "input.txt";
// The names bank programs answer under, in order of preference.
constexpr std::array<std::string_view, 5> kAnswerFiles{"output.txt", "Output.txt", "cheque.txt", "check.txt",
                                                       "result.txt"};
constexpr std::array<std::string_view, 4> kStatusFiles{"output.txt", "Output.txt", "cheque.txt", "result.txt"};

bool isDir(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder with "." and ".." resolved and without a trailing slash.
std::string cleanRoot(std::string_view root) {
  // Works on the text alone, without asking the disk: /srv/x/../pos/ becomes /srv/pos even where x
  // is a link.
  std::string s = stdfs::path(std::string(text::TrimSpace(root))).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string join(const std::string& dir, std::string_view name) {
  return dir == "/" ? "/" + std::string(name) : dir + "/" + std::string(name);
}

vv::Result<> mkdirAll(const std::string& dir) {
  // Creates each prefix in turn, from position 1 to skip a leading slash: /a/b makes /a at 2 and
  // /a/b at 4.
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    std::string part = dir.substr(0, pos);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return Fail(fs::SysError("mkdir", part, errno));
  }
  // EEXIST is also returned for a plain file of that name, so the last part is checked to be a
  // folder.
  if (!isDir(dir)) return Fail(fs::SysError("mkdir", dir, ENOTDIR));
  return {};
}

// Written under a temporary name and renamed, so the bank program never
// reads half a request.
vv::Result<> writeShared(const std::string& path, std::string_view data) {
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(fs::SysError("open", tmp, errno));
  ::fchmod(fd, 0644);
  bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
  int err = errno;
  // Some file systems report a failed write only at close. The first error is kept when both fail.
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return Fail(fs::SysError("write", path, err));
  }
  return {};
}

// An answer left over from an earlier payment must never be read as the
// answer to this one, so every answer name is cleared before the request.
vv::Result<> clearAnswers(const std::string& out) {
  for (auto name : kAnswerFiles) {
    std::string path = join(out, name);
    // A missing file is the usual case. Any other failure stops the payment while no request is
    // out yet.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Fail(fs::SysError("remove", path, errno));
  }
  return {};
}

bool blank(std::string_view s) { return text::TrimSpace(s).empty(); }

// Returns views into s, whose text must outlive them. Even an empty s gives one line, so lines[0]
// exists for the readers.
std::vector<std::string_view> splitLines(std::string_view s) {
  std::vector<std::string_view> out;
  for (;;) {
    size_t nl = s.find('\n');
    out.push_back(s.substr(0, nl));
    if (nl == std::string_view::npos) return out;
    s.remove_prefix(nl + 1);
  }
}

std::vector<std::string> splitFields(std::string_view line) {
  std::vector<std::string> out;
  for (;;) {
    size_t semi = line.find(';');
    out.emplace_back(text::TrimSpace(line.substr(0, semi)));
    if (semi == std::string_view::npos) return out;
    line.remove_prefix(semi + 1);
  }
}

// Starting past the end gives an empty string, which the readers take as no slip.
std::string joinTrimmed(const std::vector<std::string_view>& parts, size_t from, std::string_view sep) {
  std::string s;
  for (size_t i = from; i < parts.size(); ++i) {
    if (i > from) s += sep;
    s += parts[i];
  }
  return std::string(text::TrimSpace(s));
}

// Only the line is lower-cased, so keys must be given in lower case.
bool startsWithKey(std::string_view line, std::initializer_list<std::string_view> keys) {
  std::string lower = text::ToLowerASCII(text::TrimSpace(line));
  for (auto k : keys)
    if (lower.starts_with(k)) return true;
  return false;
}

std::string valueOf(std::string_view line) {
  size_t eq = line.find('=');
  return eq == std::string_view::npos ? "" : std::string(text::TrimSpace(line.substr(eq + 1)));
}

struct Answer {
  std::string code, rrn, slip;
};

// The first line stands as the code until a code key replaces it, and a later key overrides an
// earlier one: Result=00 then RRN=123 gives code 00 and reference 123.
Answer readKeyValues(const std::vector<std::string_view>& lines, const std::string& whole) {
  Answer a{std::string(text::TrimSpace(lines[0])), "", whole};
  for (auto line : lines) {
    if (startsWithKey(line, {"responsecode=", "result=", "code="}))
      a.code = valueOf(line);
    else if (startsWithKey(line, {"rrn=", "auth="}))
      a.rrn = valueOf(line);
  }
  return a;
}

// Takes code and reference from the first line and the slip from the lines below, else from the
// third field on, else the whole answer: 00;778899;THANKS alone gives the slip THANKS.
Answer readSemicolonList(const std::vector<std::string_view>& lines, const std::string& whole) {
  std::vector<std::string> fields = splitFields(lines[0]);
  Answer a{fields[0], fields.size() > 1 ? fields[1] : "", joinTrimmed(lines, 1, "\n")};
  if (a.slip.empty()) {
    std::vector<std::string_view> rest(fields.begin(), fields.end());
    a.slip = joinTrimmed(rest, 2, ";");
  }
  if (a.slip.empty()) a.slip = whole;
  return a;
}

Answer readBareCode(const std::vector<std::string_view>& lines, const std::string& whole) {
  Answer a{std::string(text::TrimSpace(lines[0])), "", joinTrimmed(lines, 1, "\n")};
  if (a.slip.empty()) a.slip = whole;
  return a;
}

Reply cancelled(const Error& err) { return unknownReply("CANCELLED", "payment cancelled", err); }

// The last request written into each input folder by this process: the
// answers in the folder belong to it, since every request clears them first.
struct WrittenRequest {
  std::string operationID;
  std::optional<stdfs::file_time_type> at;  // the request file's time
};

// Maps each request file to its latest request. It lives in memory, so after a restart nothing is
// known and the payment's start time must serve instead.
class RequestLedger {
 public:
  void Wrote(const std::string& requestFile, const std::string& operationID) {
    std::error_code ec;
    // Can fail when the bank program has already taken the file; the operation is recorded even
    // so, without a time.
    auto at = stdfs::last_write_time(requestFile, ec);
    std::lock_guard lk(mu_);
    last_[requestFile] = WrittenRequest{operationID, ec ? std::nullopt : std::optional(at)};
  }
  std::optional<WrittenRequest> Last(const std::string& requestFile) {
    std::lock_guard lk(mu_);
    auto it = last_.find(requestFile);
    if (it == last_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::mutex mu_;
  std::map<std::string, WrittenRequest> last_;
};

RequestLedger& ledger() {
  // One ledger serves every adapter in the process, so a status query through a new adapter object
  // still finds the request.
  static RequestLedger l;
  return l;
}

// File times are kept at the kernel's tick; allow for that much when
// comparing them with a clock reading.
constexpr auto kFileTimeSlack = std::chrono::seconds(1);

// The earliest time an answer to req may have been written, or none when
// nothing is known; nullopt in the outer optional when a later request of
// another operation owns the folder's answers.
std::optional<std::optional<stdfs::file_time_type>> answersFrom(const std::string& requestFile, const Request& req) {
  if (auto last = ledger().Last(requestFile)) {
    if (last->operationID != req.OperationID) return std::nullopt;
    if (last->at) return std::optional(*last->at);
  }
  if (req.PayStartedAt) {
    // The two clocks may count from different epochs, so the start is carried over as a distance
    // from now: started 10 s ago, with 1 s of slack, becomes 11 s before the file clock's now.
    auto sinceStart = *req.PayStartedAt - kFileTimeSlack - std::chrono::system_clock::now();
    return std::optional(stdfs::file_time_type::clock::now() +
                         std::chrono::duration_cast<stdfs::file_time_type::duration>(sinceStart));
  }
  // Sets the outer optional around an empty inner one, so an answer of any age is accepted. A
  // plain nullopt would mean that the answers belong to another operation.
  return std::optional<stdfs::file_time_type>();
}

// A request that got no answer must not stay behind: a bank program started
// later would charge the card for an operation already reported as unknown.
void withdrawRequest(vv::Logger* log, const std::string& requestFile, const Request& req) {
  if (::unlink(requestFile.c_str()) == 0 || !log) return;
  if (errno == ENOENT)
    log->Logf("payment {} file exchange: {} was already taken by the bank program", req.OperationID, requestFile);
  else
    log->Logf("payment {} file exchange: {}", req.OperationID, fs::SysError("remove", requestFile, errno).Message());
}

bool writtenBefore(const std::string& path, stdfs::file_time_type t) {
  std::error_code ec;
  auto at = stdfs::last_write_time(path, ec);
  // A file whose time cannot be read, or that has exactly time t, does not count as older.
  return !ec && at < t;
}

// Reads an answer once it has stopped growing: the same length at two reads
// 150 ms apart. The pause is short and deliberately not cut by cancellation.
std::optional<std::string> settledAnswer(vv::Clock& clock, const std::string& path) {
  auto first = fs::ReadFile(path);
  if (!first || blank(*first)) return std::nullopt;
  (void)clock.Sleep(Context::Background(), kSettle);
  auto second = fs::ReadFile(path);
  // Lengths of 40 and then 90 bytes mean it is still being written; a later poll tries again.
  if (!second || second->size() != first->size()) return std::nullopt;
  return *second;
}

}  // namespace

std::string inDir(std::string_view root) {
  if (blank(root)) return "";
  std::string r = cleanRoot(root);
  std::string in = join(r, "In");
  return isDir(in) ? in : r;
}

std::string outDir(std::string_view root) {
  if (blank(root)) return "";
  std::string r = cleanRoot(root);
  if (std::string out = join(r, "Out"); isDir(out)) return out;
  // With In but no Out, or with a root that is itself an In folder, the answer folder is its
  // sibling: /pos/In leads to /pos/Out, which Pay creates if absent.
  stdfs::path in(inDir(root));
  if (text::EqualFoldASCII(in.filename().string(), "In")) return (in.parent_path() / "Out").string();
  return r;
}

Result parseFileExchangeOutput(std::string_view raw, const Request& req) {
  std::string normalized;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    normalized += raw[i];
  }
  std::string whole(text::TrimSpace(normalized));
  if (whole.empty()) return unknownReply("EMPTY", "empty output", std::nullopt).result;

  std::vector<std::string_view> lines = splitLines(whole);
  // The equals sign is tested first, so a first line with both signs is read as key and value.
  Answer a = lines[0].find('=') != std::string_view::npos   ? readKeyValues(lines, whole)
             : lines[0].find(';') != std::string_view::npos ? readSemicolonList(lines, whole)
                                                            : readBareCode(lines, whole);
  Result r;
  r.Status = mapExchangeCode(a.code);
  r.ProviderTransactionID = a.rrn;
  r.ProviderReference = "file_exchange";
  r.TerminalReference = a.code;
  r.ResultCode = a.code;
  r.ResultMessage = r.Status == kApproved ? fmt::format("approved {} {}", req.AmountCents, req.Currency)
                                          : "file exchange: " + r.Status;
  r.SlipText = a.slip;
  return r;
}

Reply FileExchangeAdapter::Pay(const Context& ctx, const Request& req) {
  if (blank(Root)) return unknownReply("NO_PATH", "exchange folder not set", ErrAdapterNotConfigured());
  std::string in = inDir(Root), out = outDir(Root);
  for (const std::string& dir : {in, out})
    if (auto r = mkdirAll(dir); !r) return unknownReply("IO", r.error().Message(), r.error());
  // Clearing must come before the request is written: afterwards it could delete a quick answer to
  // this payment.
  if (auto r = clearAnswers(out); !r) return unknownReply("IO", r.error().Message(), r.error());

  std::string_view op = text::TrimSpace(OpCode);
  // 1250 cents with a blank operation code is sent as 1;1250.
  std::string request = fmt::format("{};{}\n", op.empty() ? "1" : op, req.AmountCents);
  std::string requestFile = join(in, kRequestFile);
  if (auto r = writeShared(requestFile, request); !r) return unknownReply("IO", r.error().Message(), r.error());
  // Comes after the write, because the ledger reads the file's time.
  ledger().Wrote(requestFile, req.OperationID);
  auto unanswered = [&](Reply reply) {
    withdrawRequest(Logger, requestFile, req);
    return reply;
  };

  auto limit = Timeout > std::chrono::nanoseconds::zero() ? Timeout : std::chrono::nanoseconds(kDefaultTimeout);
  auto start = Clock->Now();
  auto deadline = start + std::chrono::duration_cast<WallTime::duration>(limit);
  for (int tick = 1;; ++tick) {
    if (auto err = ctx.Err()) return unanswered(cancelled(*err));
    if (Clock->Now() >= deadline)
      return unanswered(
          unknownReply("TIMEOUT", "no response from terminal software", Error::New("file exchange timeout")));
    for (auto name : kAnswerFiles)
      if (auto text = settledAnswer(*Clock, join(out, name)))
        return {parseFileExchangeOutput(*text, req), std::nullopt};
    // Rounds are due at fixed multiples from the start, so after round 3 the next is due at 600 ms
    // and time spent settling does not add up. When a round overruns, wait is not positive and the
    // next begins at once.
    auto next = start + tick * kPollEvery;
    auto wait = next - Clock->Now();
    if (wait > WallTime::duration::zero())
      if (auto err = Clock->Sleep(ctx, wait)) return unanswered(cancelled(*err));
  }
}

Reply FileExchangeAdapter::GetStatus(const Context&, const Request& req) {
  if (blank(Root)) return unknownReply("NO_PATH", "exchange folder not set", std::nullopt);
  std::string out = outDir(Root);
  // Only an answer written after this operation's request is its answer.
  auto since = answersFrom(join(inDir(Root), kRequestFile), req);
  if (!since) return unknownReply("NO_OUTPUT", "no output file yet", std::nullopt);
  for (auto name : kStatusFiles) {
    std::string path = join(out, name);
    if (*since && writtenBefore(path, **since)) continue;
    auto text = fs::ReadFile(path);
    if (text && !blank(*text)) return {parseFileExchangeOutput(*text, req), std::nullopt};
  }
  return unknownReply("NO_OUTPUT", "no output file yet", std::nullopt);
}

vv::Result<> TestFileExchange(std::string_view folder) {
  std::string dir(text::TrimSpace(folder));
  if (dir.empty()) return Fail("exchange folder required");
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0) return Fail(fs::SysError("stat", dir, errno));
  if (!S_ISDIR(st.st_mode)) return Fail("not a directory");
  // Writes a real file rather than reading permission bits, which do not show a full disk or a
  // read-only mount.
  std::string probe = join(cleanRoot(dir), ".orvena_write_test");
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(fs::SysError("open", probe, errno));
  bool ok = ::write(fd, "ok", 2) == 2;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  ::unlink(probe.c_str());
  if (!ok) return Fail(fs::SysError("write", probe, err));
  return {};
}

}  // namespace vv::payment
