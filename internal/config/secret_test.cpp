#include "config/secret.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "base/build_settings.h"
#include "base/fs.h"
#include "config/config.h"
#include "config/test_home.h"

namespace vv::config {
namespace {

namespace stdfs = std::filesystem;

// The length leaves out the prefix, as the limits of 32 and 120 in ValidToken do.
std::string token(size_t bodyLength, char fill = 'A') {
  return std::string(build::kTokenPrefix) + std::string(bodyLength, fill);
}

std::string readOr(const std::string& path, std::string fallback = "<missing>") {
  auto r = fs::ReadFile(path);
  return r ? *r : fallback;
}

TEST(ValidToken, FormatIsExact) {
  struct Case {
    std::string text;
    bool valid;
  };
  const std::string prefix = build::kTokenPrefix;
  // 31 and 32, then 120 and 121, stand on either side of the two limits. The "é" takes two bytes
  // in UTF-8, so that body is 40 bytes long and only the character check can refuse it.
  const Case cases[] = {
      {token(31), false},
      {token(32), true},
      {token(120), true},
      {token(121), false},
      {prefix + "aZ09" + std::string(60, 'x'), true},
      {token(40) + "\n", false},
      {" " + token(40), false},
      {token(39) + "_", false},
      {token(39) + "-", false},
      {token(38) + "é", false},
      {"xyz_" + std::string(40, 'A'), false},
      {std::string(44, 'A'), false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidToken(c.text), c.valid) << c.text;
}

// Stand-in keychain tools: shell scripts that keep the "item" in a file next
// to themselves and log every argument list and standard input. Files in the
// same folder steer them: "fail-store" makes the store command echo its input
// and fail; "mangle" makes the store keep a different value.
constexpr const char* kFakeSecretTool = R"SH(#!/bin/sh
d=$(dirname "$0")
echo "$*" >> "$d/argv.log"
case "$1" in
  store)
    cat > "$d/stdin.log"
    if [ -f "$d/fail-store" ]; then echo "cannot store $(cat "$d/stdin.log")"; exit 1; fi
    if [ -f "$d/mangle" ]; then printf 'something-else' > "$d/item"; else cp "$d/stdin.log" "$d/item"; fi ;;
  lookup)
    [ -f "$d/item" ] || exit 1
    cat "$d/item" ;;
  clear)
    rm -f "$d/item" ;;
esac
)SH";

// "set --" splits the command read from standard input into words, and the token is the eighth:
// command, -U, -s, service, -a, account, -w, token. Reordering the options in
// SecurityKeychain::Store breaks this script. The extra echo after a lookup adds a newline that
// Read must trim.
constexpr const char* kFakeSecurity = R"SH(#!/bin/sh
d=$(dirname "$0")
echo "$*" >> "$d/argv.log"
case "$1" in
  -i)
    cat > "$d/stdin.log"
    if [ -f "$d/fail-store" ]; then echo "security: SecKeychainItemCreate: $(cat "$d/stdin.log")"; exit 1; fi
    set -- $(cat "$d/stdin.log")
    if [ -f "$d/mangle" ]; then printf 'something-else' > "$d/item"; else printf '%s' "$8" > "$d/item"; fi ;;
  find-generic-password)
    [ -f "$d/item" ] || { echo "security: The specified item could not be found in the keychain." >&2; exit 44; }
    cat "$d/item"; echo ;;
  delete-generic-password)
    rm -f "$d/item" ;;
esac
)SH";

struct ToolKind {
  const char* name;
  const char* script;
  std::function<std::unique_ptr<Keychain>(std::string)> make;
  // The argument lists that store, read and delete must log.
  std::string storeArgs, readArgs, deleteArgs;
  // Gives the exact bytes the tool must receive on standard input for a token.
  std::function<std::string(const std::string&)> storeInput;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in ToolKind's namespace. It
// makes failures show the name of the kind.
void PrintTo(const ToolKind& k, std::ostream* os) { *os << k.name; }

// Must stay above kSecretTool, which uses it: globals in one source file are initialized in order.
const std::string kSvc = "service io.corvathis.zozaredure account device-token";

// The script logs "$*", which joins the arguments with spaces, so the label appears without
// quotes.
const ToolKind kSecretTool{
    "secret_tool", kFakeSecretTool,
    [](std::string p) { return std::make_unique<SecretToolKeychain>(std::move(p)); },
    "store --label=Vedadu Vevad device token " + kSvc, "lookup " + kSvc, "clear " + kSvc,
    [](const std::string& t) { return t; }};

const ToolKind kSecurity{
    "security", kFakeSecurity,
    [](std::string p) { return std::make_unique<SecurityKeychain>(std::move(p)); },
    "-i", "find-generic-password -s io.corvathis.zozaredure -a device-token -w",
    "delete-generic-password -s io.corvathis.zozaredure -a device-token",
    [](const std::string& t) {
      // The whole command goes through standard input, so the argument log shows just "-i".
      return "add-generic-password -U -s io.corvathis.zozaredure -a device-token -w " + t + "\n";
    }};

class SecretTest : public ::testing::TestWithParam<ToolKind> {
 protected:
  void SetUp() override {
    toolDir = home.root() + "/tool";
    stdfs::create_directories(toolDir);
    std::string program = toolDir + "/keychain-tool";
    // The temporary stream closes at the end of this statement. Linux refuses to run a program
    // that is still open for writing.
    std::ofstream(program) << GetParam().script;
    ::chmod(program.c_str(), 0755);
    keychain = GetParam().make(program);
  }

  // The scripts test only whether the file exists, so it stays empty.
  void flag(const char* name) { std::ofstream(toolDir + "/" + name) << ""; }
  // An empty fallback lets a test tell that the tool was never started.
  std::string argvLog() { return readOr(toolDir + "/argv.log", ""); }
  std::string tokenPath() { return home.appDir() + "/token"; }
  // Writes the item without running the tool, so the argument log stays untouched.
  void putItem(std::string_view value) { ASSERT_TRUE(fs::WriteFileAtomic(toolDir + "/item", value)); }
  void putFile(std::string_view value) {
    // Dir() creates the application folder that the token file goes into.
    ASSERT_TRUE(Dir());
    ASSERT_TRUE(fs::WriteFileAtomic(tokenPath(), value));
  }

  testing::TempHome home;
  std::string toolDir;
  std::unique_ptr<Keychain> keychain;
  const std::string tok = token(48, 'k');
};

TEST_P(SecretTest, WorkingKeychainHoldsTheTokenAndNoFileRemains) {
  putFile(token(40, 'f'));  // a stale copy from an earlier fallback
  ASSERT_TRUE(SaveToken(tok, *keychain));
  EXPECT_FALSE(stdfs::exists(tokenPath()));
  // Exactly two runs, in this order: the store, then the read that verifies it.
  EXPECT_EQ(argvLog(), GetParam().storeArgs + "\n" + GetParam().readArgs + "\n");
  EXPECT_EQ(readOr(toolDir + "/stdin.log"), GetParam().storeInput(tok));
  EXPECT_EQ(argvLog().find(tok), std::string::npos) << "the token must not be in an argument list";

  auto loaded = LoadToken(*keychain);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, tok);
}

TEST_P(SecretTest, FailingKeychainFallsBackToPrivateFileWithoutLeakingToken) {
  flag("fail-store");
  // SaveToken hides this error by falling back to the file, so Store is called directly to see its
  // text.
  auto direct = keychain->Store(tok);
  ASSERT_FALSE(direct);
  EXPECT_TRUE(direct.error().Message().starts_with("keychain: exit status ")) << direct.error().Message();
  // The script repeats its input when it fails, so the token really was in the output and had to
  // be cut out.
  EXPECT_NE(direct.error().Message().find("[redacted]"), std::string::npos) << direct.error().Message();
  EXPECT_EQ(direct.error().Message().find(tok), std::string::npos) << direct.error().Message();

  ASSERT_TRUE(SaveToken(tok, *keychain));
  EXPECT_EQ(readOr(tokenPath()), tok);
  struct stat st{};
  ::stat(tokenPath().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(*LoadToken(*keychain), tok);
}

TEST_P(SecretTest, FallbackRemovesAnOlderKeychainItemThatWouldShadowIt) {
  const std::string old = token(40, 'o');
  putItem(old);
  flag("fail-store");
  // The script fails before it touches the item, so the old token stays until SaveToken deletes
  // it.
  ASSERT_TRUE(SaveToken(tok, *keychain));
  EXPECT_EQ(*LoadToken(*keychain), tok);
}

TEST_P(SecretTest, ReadBackMismatchSendsTokenToFile) {
  // The store reports success but keeps another value, so only the read-back in platformSave
  // notices.
  flag("mangle");
  ASSERT_TRUE(SaveToken(tok, *keychain));
  EXPECT_EQ(readOr(tokenPath()), tok);
  EXPECT_EQ(*LoadToken(*keychain), tok) << "the mangled keychain value fails the format check";
}

TEST_P(SecretTest, DamagedValuesAreSkipped) {
  putItem("damaged value");
  putFile(tok + "\n");  // surrounding white space in the file is ignored
  EXPECT_EQ(*LoadToken(*keychain), tok);

  // A body of 20 is below the minimum of 32, so now neither store holds a valid token.
  putFile(token(20));
  EXPECT_TRUE(LoadToken(*keychain).error().Is(ErrTokenNotFound()));
}

TEST_P(SecretTest, KeychainCopyWinsOverFileCopy) {
  putItem(tok);
  // Both tokens are valid but differ, so the result shows which store was asked first.
  putFile(token(40, 'f'));
  EXPECT_EQ(*LoadToken(*keychain), tok);
}

TEST_P(SecretTest, DeleteClearsBothStoresAndEmptyStoresAreFine) {
  putItem(tok);
  putFile(tok);
  DeleteToken(*keychain);
  EXPECT_FALSE(stdfs::exists(toolDir + "/item"));
  EXPECT_FALSE(stdfs::exists(tokenPath()));
  EXPECT_NE(argvLog().find(GetParam().deleteArgs), std::string::npos);

  DeleteToken(*keychain);  // nothing left: nothing to report
  auto r = LoadToken(*keychain);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrTokenNotFound()));
  EXPECT_EQ(r.error().Message(), "device token not found");
}

TEST_P(SecretTest, InvalidTokenIsRefusedBeforeAnyStore) {
  // ValidToken trims nothing, so a single trailing newline is enough for a refusal.
  auto r = SaveToken(tok + "\n", *keychain);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "invalid token format");
  EXPECT_EQ(argvLog(), "");
  EXPECT_FALSE(stdfs::exists(tokenPath()));
}

// The names become part of the test names, where GoogleTest allows only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Tools, SecretTest, ::testing::Values(kSecretTool, kSecurity),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SecretStore, MissingToolMeansFileStore) {
  testing::TempHome home;
  // The program cannot be started at all, which must lead to the file just as a failing exit
  // status does.
  SecretToolKeychain absent(home.root() + "/no-such-tool");
  const std::string tok = token(33);
  auto direct = absent.Store(tok);
  ASSERT_FALSE(direct);
  EXPECT_TRUE(direct.error().Message().starts_with("keychain: ")) << direct.error().Message();
  ASSERT_TRUE(SaveToken(tok, absent));
  EXPECT_EQ(*LoadToken(absent), tok);
}

TEST(SecretStore, WithoutTheApplicationFolderTheTokenIsWrittenNowhere) {
  testing::TempHome home;
  // tokenFile() goes through Dir(), so the application folder already exists when the variables
  // are removed below.
  EXPECT_EQ(*tokenFile(), home.appDir() + "/token");
  home.set("XDG_CONFIG_HOME", std::nullopt);
  home.set("HOME", std::nullopt);
  SecretToolKeychain absent(home.root() + "/no-such-tool");
  auto saved = SaveToken(token(40), absent);
  ASSERT_FALSE(saved);
  // The keychain failure itself is not reported; the text names why the fallback had no place
  // either.
  EXPECT_EQ(saved.error().Message(),
            "no private folder for the device token: neither $XDG_CONFIG_HOME nor $HOME are defined");
  auto loaded = LoadToken(absent);
  ASSERT_FALSE(loaded);
  // Loading turns the missing folder into a plain "not found", because readTokenFile drops the
  // reason.
  EXPECT_TRUE(loaded.error().Is(ErrTokenNotFound()));
  // $TMPDIR is in there too.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.root()))
    EXPECT_FALSE(entry.is_regular_file()) << entry.path() << " was written";
  DeleteToken(absent);  // nothing to remove, and no failure
}

}  // namespace
}  // namespace vv::config
