// The DNS-SD client over the Avahi daemon. It only asks the daemon: browsing
// stops once the daemon has reported everything it knows ("all for now"),
// and each instance is resolved by the daemon (from its cache or by the
// multicast query any mDNS resolver sends), never by contacting the printer.
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/strlst.h>

#include <arpa/inet.h>

#include <chrono>
#include <memory>

#include "printer/dnssd.h"
#include "printer/dnssd_avahi.h"

namespace vv::printer {
namespace {

using namespace std::chrono_literals;

// The daemon answers from memory; a browse that takes longer than this
// gives what it has.
constexpr auto kBrowseLimit = 3s;
constexpr int kPollSliceMs = 100;

struct Browse {
  AvahiClient* client = nullptr;
  std::vector<ServiceRecord> records;
  int resolving = 0;
  bool allForNow = false;
  std::string failure;
};

std::map<std::string, std::string> txtOf(AvahiStringList* txt) {
  std::map<std::string, std::string> out;
  for (AvahiStringList* l = txt; l; l = avahi_string_list_get_next(l)) {
    char* key = nullptr;
    char* value = nullptr;
    if (avahi_string_list_get_pair(l, &key, &value, nullptr) != 0) continue;
    out[key] = value ? value : "";
    avahi_free(key);
    avahi_free(value);
  }
  return out;
}

}  // namespace

std::string AvahiAddressText(const AvahiAddress* address) {
  if (!address) return "";
  const int family = address->proto == AVAHI_PROTO_INET    ? AF_INET
                     : address->proto == AVAHI_PROTO_INET6 ? AF_INET6
                                                           : AF_UNSPEC;
  char text[INET6_ADDRSTRLEN] = {};
  if (family == AF_UNSPEC || !::inet_ntop(family, address->data.data, text, sizeof text)) return "";
  return text;
}

namespace {

void onResolved(AvahiServiceResolver* r, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char* name,
                const char*, const char*, const char* host, const AvahiAddress* address, uint16_t port,
                AvahiStringList* txt, AvahiLookupResultFlags, void* userdata) {
  auto* b = static_cast<Browse*>(userdata);
  // A record without a usable address is skipped.
  if (std::string text = AvahiAddressText(address); event == AVAHI_RESOLVER_FOUND && !text.empty())
    b->records.push_back({name ? name : "", host ? host : "", text, port, txtOf(txt)});
  --b->resolving;
  avahi_service_resolver_free(r);
}

void onBrowsed(AvahiServiceBrowser*, AvahiIfIndex iface, AvahiProtocol protocol, AvahiBrowserEvent event,
               const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* userdata) {
  auto* b = static_cast<Browse*>(userdata);
  switch (event) {
    case AVAHI_BROWSER_NEW:
      if (avahi_service_resolver_new(b->client, iface, protocol, name, type, domain, AVAHI_PROTO_UNSPEC,
                                     AvahiLookupFlags(0), onResolved, b))
        ++b->resolving;
      break;
    case AVAHI_BROWSER_ALL_FOR_NOW: b->allForNow = true; break;
    case AVAHI_BROWSER_FAILURE: b->failure = avahi_strerror(avahi_client_errno(b->client)); break;
    default: break;
  }
}

class AvahiDnsSd : public DnsSdClient {
 public:
  Result<std::vector<ServiceRecord>> Browse(const Context& ctx, std::string_view type) override {
    std::unique_ptr<AvahiSimplePoll, decltype(&avahi_simple_poll_free)> poll(avahi_simple_poll_new(),
                                                                              avahi_simple_poll_free);
    if (!poll) return Fail("dns-sd: out of memory");
    int error = 0;
    // Without AVAHI_CLIENT_NO_FAIL: no daemon means no client, at once.
    std::unique_ptr<AvahiClient, decltype(&avahi_client_free)> client(
        avahi_client_new(avahi_simple_poll_get(poll.get()), AvahiClientFlags(0), nullptr, nullptr, &error),
        avahi_client_free);
    if (!client) return std::vector<ServiceRecord>{};
    struct Browse b;
    b.client = client.get();
    std::string t(type);
    AvahiServiceBrowser* browser = avahi_service_browser_new(client.get(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                             t.c_str(), nullptr, AvahiLookupFlags(0), onBrowsed, &b);
    if (!browser) return Fail(std::string("dns-sd: browse: ") + avahi_strerror(avahi_client_errno(client.get())));
    auto deadline = std::chrono::steady_clock::now() + kBrowseLimit;
    while (!(b.allForNow && b.resolving == 0) && b.failure.empty() && !ctx.Done() &&
           std::chrono::steady_clock::now() < deadline) {
      if (avahi_simple_poll_iterate(poll.get(), kPollSliceMs) != 0) break;
    }
    avahi_service_browser_free(browser);
    if (!b.failure.empty()) return Fail("dns-sd: browse: " + b.failure);
    // Freeing the client frees the resolvers still under way.
    return std::move(b.records);
  }
};

}  // namespace

DnsSdClient& SystemDnsSd() {
  static AvahiDnsSd client;
  return client;
}

}  // namespace vv::printer
