// The update manifest from arbitrary bytes, as a hostile server could send
// it: reading and evaluating it must not crash, and a release it offers is
// strictly newer than the running version with an http(s) artifact address
// that parses again.
#include <string>

#include "check.h"
#include "update/manifest.h"
#include "update/url.h"
#include "update/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto manifest = vv::update::ParseManifest(fuzzText(data, size));
  if (!manifest) return 0;
  const vv::update::Target target{"linux", "amd64"};
  auto release = vv::update::Evaluate(*manifest, "1.2.3", target, "https://updates.example.test/m/manifest?x=1");
  if (!release || !*release) return 0;
  FUZZ_CHECK(vv::update::IsNewer((*release)->version, "1.2.3"));
  const std::string& url = (*release)->artifact.url;
  FUZZ_CHECK(url.starts_with("http://") || url.starts_with("https://"));
  FUZZ_CHECK(vv::update::ParseURL(url).has_value());
  return 0;
}
