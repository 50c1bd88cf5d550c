#pragma once
// The page's Content-Security-Policy, for both programs: the browser front
// end sends it with every answer, the desktop window's page carries it in a
// <meta> element (its URL scheme handler cannot set headers). Scripts come
// only from the page's own files, plus the inline scripts of the page
// itself, each allowed by its SHA-256, so that markup slipped into the page
// can never run; the page talks only to its own origin, shows images from
// its files and data: addresses, embeds no plugins and is never framed.
#include <string>
#include <string_view>

namespace vv::webui {

// The policy for page (index.html as served). asMeta leaves out
// frame-ancestors, which browsers ignore (with a warning) in a <meta>.
std::string ContentSecurityPolicy(std::string_view page, bool asMeta = false);

// page with the policy in a <meta http-equiv> element at the start of its
// <head>, before anything the policy governs.
std::string WithPolicyMeta(std::string_view page);

}  // namespace vv::webui
