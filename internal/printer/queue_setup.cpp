/*
 * Creates raw CUPS queues for locally attached printers over IPP and prepares what goes around
 * that: a free name, the list of existing queues and commands to run by hand. QueueNameFor turns
 * free text into a name that ValidQueueName accepts, and AddRawQueue checks name and URI again
 * before it connects. Each scheduler call opens its own connection. A refusal comes back as
 * ErrNotAllowed, which a caller can tell from other failures and answer with AdminCommands.
 */
#include "printer/queue_setup.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>

#include "base/text.h"
#include "printer/cups_ipp.h"

namespace vv::printer {
namespace {

// Explicit ranges keep the result independent of the locale and turn down every byte of a
// multi-byte UTF-8 character.
bool nameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.';
}

bool taken(const std::vector<std::string>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [&](const auto& n) { return text::EqualFoldASCII(n, name); });
}

// The text as one word of a shell command line.
std::string shellWord(std::string_view s) {
  // An empty string is not plain, so it becomes '' and still counts as one argument.
  bool plain = !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return nameChar(c) || c == '/' || c == ':'; });
  if (plain) return std::string(s);
  std::string out = "'";
  // A quote cannot be escaped inside single quotes, so it closes them, adds \' and reopens: it's
  // becomes 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Looks up the effective user first, then $USER; the literal "USER" keeps the command complete
// when both fail.
std::string userName() {
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name && *pw->pw_name) return pw->pw_name;
  const char* user = getenv("USER");
  return user && *user ? user : "USER";
}

// A refusal must not turn into a password prompt on a terminal.
const char* noPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

}  // namespace

const Error& ErrNotAllowed() {
  static const Error e = Error::Sentinel("this user may not add printers");
  return e;
}

bool ValidQueueName(std::string_view name) {
  // The empty test comes first because front() on an empty view is undefined.
  if (name.empty() || name.size() > 127 || name.front() == '-' || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), nameChar);
}

bool AttachedURI(std::string_view uri) {
  if (!uri.starts_with("usb:") && !uri.starts_with("serial:") && !uri.starts_with("parallel:")) return false;
  if (uri.size() > 1023) return false;
  return std::all_of(uri.begin(), uri.end(), [](char c) { return c > ' ' && c < 0x7f && c != '"' && c != '\''; });
}

std::string QueueNameFor(std::string_view from, const std::vector<std::string>& names) {
  std::string base;
  for (char c : from) {
    // A run of unusable characters leaves a single "_": "EPSON  (TM)" gives "EPSON_TM_", and the
    // trim below makes it "EPSON_TM".
    if (nameChar(c)) base += c;
    else if (!base.empty() && base.back() != '_') base += '_';
  }
  auto junk = [](char c) { return c == '_' || c == '-' || c == '.'; };
  while (!base.empty() && junk(base.front())) base.erase(base.begin());
  // Cut before the trailing trim, since the cut itself can leave a separator at the end.
  if (base.size() > kMaxQueueName) base.resize(kMaxQueueName);
  while (!base.empty() && junk(base.back())) base.pop_back();
  if (base.empty()) base = "Receipt_Printer";
  std::string name = base;
  // The suffix comes after the cut, so a name may exceed kMaxQueueName but stays well under the
  // 127 limit. With "receipt" and "Receipt_2" present, "Receipt" becomes "Receipt_3".
  for (int n = 2; taken(names, name); ++n) name = base + "_" + std::to_string(n);
  return name;
}

Result<std::vector<QueueDevice>> QueueDevices(const Context& ctx) {
  WaitLimit wait = WaitLimit::From(ctx, kSetupLimit);
  auto http = ConnectScheduler(wait);
  auto queues = http ? GetQueues(http.get()) : std::nullopt;
  // Covers a failed connect and a failed query alike; a scheduler without queues yields an empty
  // list, not an error.
  if (!queues) return Fail("the printing system does not answer");
  std::vector<QueueDevice> devices;
  for (const auto& q : *queues) {
    if (q.discovered) continue;
    devices.push_back({.name = q.name,
                       .deviceURI = q.deviceURI,
                       .enabled = q.state != IPP_PSTATE_STOPPED,
                       .accepting = q.accepting});
  }
  return devices;
}

Result<> AddRawQueue(const Context& ctx, const std::string& uri, const std::string& name, const std::string& info) {
  if (!ValidQueueName(name)) return Fail("invalid queue name " + text::Quote(name));
  if (!AttachedURI(uri)) return Fail("not a printer on a port of this computer: " + text::Quote(uri));
  WaitLimit wait = WaitLimit::From(ctx, kSetupLimit);
  auto http = ConnectScheduler(wait);
  if (!http) return Fail("the printing system does not answer");
  // A null password makes libcups give up authenticating. The callback has to be in place before
  // the request is sent.
  cupsSetPasswordCB2(noPassword, nullptr);

  ipp_t* request = ippNewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
  char printerURI[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, printerURI, sizeof printerURI, "ipp", nullptr, "localhost", 0,
                   "/printers/%s", name.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerURI);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  // Printer attributes follow all operation attributes, as IPP expects its groups in that order.
  ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr, info.c_str());
  // No driver: the bytes reach the device as the agent made them.
  ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_NAME, "ppd-name", nullptr, "raw");
  ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
  ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
  // cupsDoRequest frees the request and, unlike a bare exchange, answers
  // the scheduler's wish to know who asks (the local peer credentials).
  IppPtr response(cupsDoRequest(http.get(), request, "/admin/"));
  // Read straight after the request, because later CUPS calls can overwrite it.
  ipp_status_t status = cupsLastError();
  if (IsRefusal(status)) return Fail(ErrNotAllowed());
  // Success codes sort lowest in IPP, so anything above the last of them is a failure.
  if (!response || status > IPP_STATUS_OK_EVENTS_COMPLETE)
    return Fail("add printer " + text::Quote(name) + ": " + cupsLastErrorString());
  return {};
}

std::vector<std::string> AdminCommands(const std::string& uri, const std::string& name) {
  std::vector<std::string> commands;
  // "-E" must follow "-p": there it enables the queue, while ahead of it lpadmin reads it as a
  // demand for encryption.
  if (!uri.empty() && !name.empty())
    commands.push_back("sudo lpadmin -p " + shellWord(name) + " -E -v " + shellWord(uri) + " -m raw");
  // "-a" keeps the user's other groups, which "-G" alone would replace.
  commands.push_back("sudo usermod -a -G " + std::string(kAdminGroup) + " " + shellWord(userName()));
  return commands;
}

}  // namespace vv::printer
