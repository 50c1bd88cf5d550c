/*
 * Asks the printing system which devices hang on this computer's own ports and keeps those that no
 * queue uses. FindAttached first reads the existing queues, then runs device discovery on the same
 * connection; libcups calls addDevice for each device, which fills a Found through an untyped
 * pointer. ParseDeviceID supplies maker and model there, and AttachedName later turns them into a
 * display name. MakerModelFromURI gets the same pair from a URI alone, without asking the
 * scheduler.
 */
#include "printer/attached.h"

#include <cups/adminutil.h>

#include <algorithm>

#include "base/text.h"
#include "printer/cups_ipp.h"
#include "printer/identity.h"
#include "printer/queue_setup.h"

namespace vv::printer {
namespace {

struct Found {
  std::vector<AttachedPrinter> printers;
};

// A libcups callback, so its signature is fixed; the two unnamed strings are the make-and-model
// text and the location. The data pointer must be the Found handed to cupsGetDevices.
void addDevice(const char* deviceClass, const char* deviceID, const char* info, const char*, const char* uri,
               const char*, void* data) {
  // Network devices announce themselves as "network"; only a port of this
  // computer is offered here.
  if (!uri || !*uri || (deviceClass && std::string_view(deviceClass) == "network")) return;
  auto ids = ParseDeviceID(deviceID ? deviceID : "");
  static_cast<Found*>(data)->printers.push_back(
      {.uri = uri, .maker = ids.maker, .model = ids.model, .info = info ? info : ""});
}

}  // namespace

MakerModel MakerModelFromURI(const std::string& uri) {
  char scheme[32], user[256], host[256], resource[1024];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user, host,
                      sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK ||
      std::string_view(scheme) != "usb")
    return {};
  std::string_view model = resource;
  if (model.starts_with('/')) model.remove_prefix(1);
  model = model.substr(0, model.find('?'));
  return {text::ToValidUTF8(host), text::ToValidUTF8(model)};
}

MakerModel ParseDeviceID(std::string_view id) {
  MakerModel mm;
  size_t start = 0;
  while (start < id.size()) {
    size_t end = id.find(';', start);
    if (end == std::string_view::npos) end = id.size();
    std::string_view field = id.substr(start, end - start);
    start = end + 1;
    // A field without a colon is skipped, and only the first colon splits, so a value may contain
    // more of them.
    size_t colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    std::string key = text::ToLowerASCII(text::TrimSpace(field.substr(0, colon)));
    std::string value(text::TrimSpace(field.substr(colon + 1)));
    // Cut before the UTF-8 pass, since the cut can fall inside a multi-byte character.
    value = text::ToValidUTF8(value.substr(0, kMaxInfoText));
    // The first non-empty value wins: "MFG:;MFG:Later;" gives "Later".
    if ((key == "mfg" || key == "manufacturer") && mm.maker.empty()) mm.maker = value;
    if ((key == "mdl" || key == "model") && mm.model.empty()) mm.model = value;
  }
  return mm;
}

std::string AttachedName(const AttachedPrinter& p) {
  if (auto name = ModelName(p.maker, p.model); !name.empty()) return name;
  if (auto info = text::TrimSpace(p.info); !info.empty()) return std::string(info);
  return p.uri;
}

Result<std::vector<AttachedPrinter>> FindAttached(const Context& ctx) {
  WaitLimit wait = WaitLimit::From(ctx, kDiscoveryLimit);
  auto http = ConnectScheduler(wait);
  if (!http) return Fail("the printing system does not answer");
  ipp_status_t listed = IPP_STATUS_OK;
  auto queues = GetQueues(http.get(), &listed);
  if (!queues) return Fail("the printing system does not answer");
  if (IsRefusal(listed)) return Fail(ErrNotAllowed());

  Found found;
  // The printing system's own device listing uses this call; libcups 2
  // marks it deprecated without a replacement for local devices.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  ipp_status_t status = cupsGetDevices(http.get(), int(kDiscoveryWait.count()), std::string(kAttachedSchemes).c_str(),
                                       nullptr, addDevice, &found);
#pragma GCC diagnostic pop
  if (IsRefusal(status)) return Fail(ErrNotAllowed());
  // An error after some devices were reported still returns those; it becomes a failure only when
  // nothing was found.
  if (status > IPP_STATUS_OK_EVENTS_COMPLETE && found.printers.empty())
    return Fail("device discovery: " + std::string(cupsLastErrorString()));

  std::vector<AttachedPrinter> offered;
  for (auto& p : found.printers) {
    // URIs are compared as exact strings. Both checks read p.uri, so p may be moved only after
    // them.
    bool hasQueue = std::any_of(queues->begin(), queues->end(), [&](const auto& q) { return q.deviceURI == p.uri; });
    bool seen = std::any_of(offered.begin(), offered.end(), [&](const auto& o) { return o.uri == p.uri; });
    if (!hasQueue && !seen) offered.push_back(std::move(p));
  }
  return offered;
}

}  // namespace vv::printer
