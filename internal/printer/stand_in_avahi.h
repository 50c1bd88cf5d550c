#pragma once
// For tests: a private message bus (Debian's dbus-daemon, on a socket in a
// temporary folder) with a stand-in discovery daemon on it that owns the
// name "org.freedesktop.Avahi" and answers just what the Avahi client asks
// while it browses: the server's version and state, a service browser and
// its signals, a resolver per instance and its signal, and "Free". While
// the object lives, DBUS_SYSTEM_BUS_ADDRESS points this process at the
// private bus, never the machine's own.
#include <dbus/dbus.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/proc.h"
#include "base/test_child_process.h"
#include "base/test_scoped_env.h"
#include "base/test_temp_dir.h"

namespace vv::printer {

// One instance the stand-in announces and how its resolver answers.
struct AnnouncedService {
  std::string name;
  std::string host;
  std::string address;  // "192.0.2.17" or "fd00::17"
  uint16_t port = 9100;
  std::vector<std::string> txt;  // "key=value"
  enum class Resolve { kFound, kFailure, kNever } resolve = Resolve::kFound;
};

// What the stand-in does when a browser is made.
struct BrowseScript {
  std::vector<AnnouncedService> services;
  bool allForNow = true;                  // false: it never says it has told everything
  std::optional<std::string> failure;     // a Failure signal with this error name instead
  bool ownName = true;                    // false: no discovery daemon on the bus
  bool bus = true;                        // false: not even a bus where the address points
};

class StandInAvahi {
 public:
  explicit StandInAvahi(BrowseScript script) : script_(std::move(script)) {
    if (!script_.bus) {
      pointAt("unix:path=" + (dir_ / "no-bus"));
      return;
    }
    std::ofstream(dir_ / "bus.conf") << "<busconfig>\n"
                                        "  <listen>unix:path="
                                     << dir_.path()
                                     << "/bus</listen>\n"
                                        "  <auth>EXTERNAL</auth>\n"
                                        "  <policy context=\"default\">\n"
                                        "    <allow user=\"*\"/>\n"
                                        "    <allow own=\"*\"/>\n"
                                        "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                        "    <allow eavesdrop=\"true\"/>\n"
                                        "  </policy>\n"
                                        "</busconfig>\n";
    auto daemon = proc::LookPath("dbus-daemon", "/usr/bin:/bin");
    if (!daemon) {
      error_ = "dbus-daemon is not installed (scripts/setup installs it)";
      return;
    }
    bus_.emplace(std::vector<std::string>{*daemon, "--nofork", "--print-address=1",
                                          "--config-file=" + (dir_ / "bus.conf")});
    auto address = bus_->ReadLine(std::chrono::seconds(30));
    if (!address || address->empty()) {
      error_ = "dbus-daemon did not start: " + bus_->Output();
      return;
    }
    pointAt(*address);
    if (!connect()) return;
    thread_ = std::jthread([this] { serve(); });
  }

  ~StandInAvahi() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (conn_) {
      dbus_connection_close(conn_);
      dbus_connection_unref(conn_);
    }
    env_.reset();
    dbus_shutdown();
  }
  StandInAvahi(const StandInAvahi&) = delete;
  StandInAvahi& operator=(const StandInAvahi&) = delete;

  // Empty when the bus and the stand-in are up.
  const std::string& Error() const { return error_; }

  // The service types browsed, in order.
  std::vector<std::string> Browsed() const {
    std::lock_guard lk(mu_);
    return browsed_;
  }
  // The paths of the objects the client has freed ("/browser1", "/resolver2").
  std::vector<std::string> Freed() const {
    std::lock_guard lk(mu_);
    return freed_;
  }
  // Waits until a browser has been made and every instance announced.
  bool WaitAnnounced(std::chrono::milliseconds limit) {
    std::unique_lock lk(mu_);
    return changed_.wait_for(lk, limit, [&] { return announced_; });
  }
  // Waits until the client has freed path.
  bool WaitFreed(const std::string& path, std::chrono::milliseconds limit) {
    std::unique_lock lk(mu_);
    return changed_.wait_for(lk, limit, [&] { return std::ranges::find(freed_, path) != freed_.end(); });
  }

 private:
  void pointAt(const std::string& address) {
    address_ = address;
    env_.emplace("DBUS_SYSTEM_BUS_ADDRESS", address_);
    // libdbus reads the bus addresses once per process and keeps them;
    // dropping its state (no connection is open now) makes it read them again.
    dbus_shutdown();
  }

  bool connect() {
    DBusError err;
    dbus_error_init(&err);
    conn_ = dbus_connection_open_private(address_.c_str(), &err);
    if (conn_ && dbus_bus_register(conn_, &err) && script_.ownName)
      dbus_bus_request_name(conn_, "org.freedesktop.Avahi", DBUS_NAME_FLAG_DO_NOT_QUEUE, &err);
    if (dbus_error_is_set(&err)) {
      error_ = std::string("stand-in daemon: ") + err.message;
      dbus_error_free(&err);
      return false;
    }
    return true;
  }

  void serve() {
    while (!stop_ && dbus_connection_read_write(conn_, 20)) {
      while (DBusMessage* m = dbus_connection_pop_message(conn_)) {
        if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL) answer(m);
        dbus_message_unref(m);
      }
    }
  }

  void answer(DBusMessage* call) {
    std::string member = dbus_message_get_member(call);
    std::string path = dbus_message_get_path(call);
    DBusMessage* reply = dbus_message_new_method_return(call);
    if (member == "Ping") {
      // The client first checks that the daemon answers at all.
    } else if (member == "GetAPIVersion") {
      dbus_uint32_t version = 0x0201;
      dbus_message_append_args(reply, DBUS_TYPE_UINT32, &version, DBUS_TYPE_INVALID);
    } else if (member == "GetState") {
      dbus_int32_t running = 2;
      dbus_message_append_args(reply, DBUS_TYPE_INT32, &running, DBUS_TYPE_INVALID);
    } else if (member == "ServiceBrowserNew") {
      appendPath(reply, newBrowser(call));
    } else if (member == "ServiceResolverNew") {
      appendPath(reply, "/resolver" + std::to_string(++resolvers_));
    } else if (member == "Free") {
      std::lock_guard lk(mu_);
      freed_.push_back(path);
      changed_.notify_all();
    } else {
      dbus_message_unref(reply);
      reply = dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, member.c_str());
    }
    dbus_connection_send(conn_, reply, nullptr);
    dbus_message_unref(reply);
    if (member == "ServiceBrowserNew") announce(dbus_message_get_sender(call));
    if (member == "ServiceResolverNew") resolve(call);
  }

  static void appendPath(DBusMessage* reply, const std::string& path) {
    const char* p = path.c_str();
    dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &p, DBUS_TYPE_INVALID);
  }

  std::string newBrowser(DBusMessage* call) {
    dbus_int32_t iface, protocol;
    const char *type = "", *domain = "";
    dbus_message_get_args(call, nullptr, DBUS_TYPE_INT32, &iface, DBUS_TYPE_INT32, &protocol, DBUS_TYPE_STRING, &type,
                          DBUS_TYPE_STRING, &domain, DBUS_TYPE_INVALID);
    std::lock_guard lk(mu_);
    browsed_.emplace_back(type);
    return "/browser" + std::to_string(browsed_.size());
  }

  // The daemon sends a browser's and a resolver's signals to the client
  // that made it, not to the whole bus.
  DBusMessage* signalTo(const std::string& client, const std::string& path, const char* iface, const char* member) {
    DBusMessage* s = dbus_message_new_signal(path.c_str(), iface, member);
    dbus_message_set_destination(s, client.c_str());
    return s;
  }
  void send(DBusMessage* s) {
    dbus_connection_send(conn_, s, nullptr);
    dbus_message_unref(s);
  }

  void announce(const std::string& client) {
    const std::string path = "/browser" + std::to_string(Browsed().size());
    const char* iface = "org.freedesktop.Avahi.ServiceBrowser";
    if (script_.failure) {
      DBusMessage* s = signalTo(client, path, iface, "Failure");
      const char* e = script_.failure->c_str();
      dbus_message_append_args(s, DBUS_TYPE_STRING, &e, DBUS_TYPE_INVALID);
      send(s);
    } else {
      for (const auto& service : script_.services) {
        DBusMessage* s = signalTo(client, path, iface, "ItemNew");
        dbus_int32_t ifIndex = 2, protocol = isIPv6(service) ? 1 : 0;
        const char *name = service.name.c_str(), *type = "_pdl-datastream._tcp", *domain = "local";
        dbus_uint32_t flags = 0;
        dbus_message_append_args(s, DBUS_TYPE_INT32, &ifIndex, DBUS_TYPE_INT32, &protocol, DBUS_TYPE_STRING, &name,
                                 DBUS_TYPE_STRING, &type, DBUS_TYPE_STRING, &domain, DBUS_TYPE_UINT32, &flags,
                                 DBUS_TYPE_INVALID);
        send(s);
      }
      if (script_.allForNow) send(signalTo(client, path, iface, "AllForNow"));
    }
    dbus_connection_flush(conn_);
    std::lock_guard lk(mu_);
    announced_ = true;
    changed_.notify_all();
  }

  static bool isIPv6(const AnnouncedService& s) { return s.address.find(':') != std::string::npos; }

  void resolve(DBusMessage* call) {
    dbus_int32_t iface, protocol, aprotocol;
    const char *name = "", *type = "", *domain = "";
    dbus_uint32_t flags;
    dbus_message_get_args(call, nullptr, DBUS_TYPE_INT32, &iface, DBUS_TYPE_INT32, &protocol, DBUS_TYPE_STRING, &name,
                          DBUS_TYPE_STRING, &type, DBUS_TYPE_STRING, &domain, DBUS_TYPE_INT32, &aprotocol,
                          DBUS_TYPE_UINT32, &flags, DBUS_TYPE_INVALID);
    auto service = std::ranges::find(script_.services, std::string(name), &AnnouncedService::name);
    if (service == script_.services.end() || service->resolve == AnnouncedService::Resolve::kNever) return;
    const std::string path = "/resolver" + std::to_string(resolvers_);
    const char* resolverIface = "org.freedesktop.Avahi.ServiceResolver";
    const std::string client = dbus_message_get_sender(call);
    if (service->resolve == AnnouncedService::Resolve::kFailure) {
      DBusMessage* s = signalTo(client, path, resolverIface, "Failure");
      const char* e = "org.freedesktop.Avahi.TimeoutError";
      dbus_message_append_args(s, DBUS_TYPE_STRING, &e, DBUS_TYPE_INVALID);
      send(s);
      return;
    }
    DBusMessage* s = signalTo(client, path, resolverIface, "Found");
    dbus_int32_t addressProtocol = isIPv6(*service) ? 1 : 0;
    const char *host = service->host.c_str(), *address = service->address.c_str();
    dbus_uint16_t port = service->port;
    dbus_message_append_args(s, DBUS_TYPE_INT32, &iface, DBUS_TYPE_INT32, &protocol, DBUS_TYPE_STRING, &name,
                             DBUS_TYPE_STRING, &type, DBUS_TYPE_STRING, &domain, DBUS_TYPE_STRING, &host,
                             DBUS_TYPE_INT32, &addressProtocol, DBUS_TYPE_STRING, &address, DBUS_TYPE_UINT16, &port,
                             DBUS_TYPE_INVALID);
    DBusMessageIter args, list, entry;
    dbus_message_iter_init_append(s, &args);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "ay", &list);
    for (const auto& t : service->txt) {
      const unsigned char* bytes = reinterpret_cast<const unsigned char*>(t.data());
      dbus_message_iter_open_container(&list, DBUS_TYPE_ARRAY, "y", &entry);
      dbus_message_iter_append_fixed_array(&entry, DBUS_TYPE_BYTE, &bytes, int(t.size()));
      dbus_message_iter_close_container(&list, &entry);
    }
    dbus_message_iter_close_container(&args, &list);
    dbus_uint32_t resultFlags = 0;
    dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &resultFlags);
    send(s);
  }

  BrowseScript script_;
  test_support::TempDir dir_{"vv-bus"};
  std::optional<test_support::ChildProcess> bus_;
  std::optional<test_support::ScopedEnv> env_;
  std::string address_, error_;
  DBusConnection* conn_ = nullptr;
  std::atomic<bool> stop_ = false;
  std::jthread thread_;
  int resolvers_ = 0;  // the stand-in's thread only

  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::string> browsed_, freed_;
  bool announced_ = false;
};

}  // namespace vv::printer
