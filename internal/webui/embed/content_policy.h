#pragma once
// The page's Content-Security-Policy, which the page server sends with every
// answer (to a browser and to the desktop window alike). Scripts come
// only from the page's own files, plus the inline scripts of the page
// itself, each allowed by its SHA-256, so that markup slipped into the page
// can never run; the page talks only to its own origin, shows images from
// its files and data: addresses, embeds no plugins and is never framed.
#include <string>
#include <string_view>

namespace vv::webui {

// The policy for page (index.html as served).
std::string ContentSecurityPolicy(std::string_view page);

}  // namespace vv::webui
