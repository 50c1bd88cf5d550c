// The printing system's queues, asked of its scheduler through libcups in
// one request. The names and their order are those the printing system's own
// listings give together (its destinations, saved instances included, then
// any further queue of the scheduler), so a printer chosen before keeps its
// name.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "base/text.h"
#include "printer/cups_ipp.h"
#include "printer/printer_unix.h"

namespace vv::printer {
namespace {

// A destination as the client library sorts them: by name, then the queue
// itself before its instances, then by instance; letter case ignored.
struct Destination {
  std::string name;
  std::optional<std::string> instance;
  std::string Text() const { return instance ? name + "/" + *instance : name; }
};

int compareFolded(std::string_view a, std::string_view b) {
  std::string la = text::ToLowerASCII(a), lb = text::ToLowerASCII(b);
  return la.compare(lb);
}

bool before(const Destination& a, const Destination& b) {
  if (int c = compareFolded(a.name, b.name); c != 0) return c < 0;
  if (!a.instance || !b.instance) return !a.instance && b.instance;
  return compareFolded(*a.instance, *b.instance) < 0;
}

bool same(const Destination& a, const Destination& b) { return !before(a, b) && !before(b, a); }

// Adds a destination unless one that differs only in letter case is there;
// an instance brings its queue along, as the client library does.
void addDestination(std::vector<Destination>& list, Destination d) {
  if (d.instance) addDestination(list, {d.name, std::nullopt});
  auto at = std::lower_bound(list.begin(), list.end(), d, before);
  if (at == list.end() || !same(*at, d)) list.insert(at, std::move(d));
}

// The "Dest NAME[/INSTANCE] options" and "Default ..." lines of an lpoptions
// file: the instances the user saved.
void readSaved(const std::string& path, std::vector<Destination>& saved) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    auto fields = text::Fields(line);
    if (fields.size() < 2) continue;
    std::string keyword = text::ToLowerASCII(fields[0]);
    if (keyword != "dest" && keyword != "default") continue;
    std::string_view dest = fields[1];
    size_t slash = dest.find('/');
    if (slash == std::string_view::npos)
      addDestination(saved, {std::string(dest), std::nullopt});
    else
      addDestination(saved, {std::string(dest.substr(0, slash)), std::string(dest.substr(slash + 1))});
  }
}

// The saved instances: the system's file, then (except for root, as the
// printing system's tools do) the user's own.
std::vector<Destination> savedDestinations() {
  std::vector<Destination> saved;
  const char* root = std::getenv("CUPS_SERVERROOT");
  readSaved(std::string(root && *root ? root : "/etc/cups") + "/lpoptions", saved);
  const char* home = std::getenv("HOME");
  if (home && *home && getuid() != 0) readSaved(std::string(home) + "/.cups/lpoptions", saved);
  return saved;
}

void addName(std::vector<std::string>& names, std::string_view name) {
  // A name with a leading hyphen would read as an option to the tools.
  if (name.empty() || name.front() == '-') return;
  if (std::find(names.begin(), names.end(), name) != names.end()) return;
  names.emplace_back(name);
}

}  // namespace

std::vector<std::string> listSystem(const Context& ctx, std::chrono::nanoseconds limit) {
  WaitLimit wait = WaitLimit::From(ctx, limit);
  bool local = false;
  auto http = ConnectScheduler(wait, &local);
  if (!http) return {};
  auto queues = GetQueues(http.get());
  if (!queues) return {};

  // The destinations: every queue, or only those set up on it when the
  // scheduler is another computer's, each with the instances saved for it.
  std::vector<Destination> saved = savedDestinations();
  std::vector<Destination> destinations;
  for (const auto& q : *queues) {
    if (q.discovered && !local) continue;
    Destination queue{q.name, std::nullopt};
    auto first = std::lower_bound(saved.begin(), saved.end(), queue, before);
    if (first == saved.end() || !same(*first, queue)) {
      addDestination(destinations, std::move(queue));
      continue;
    }
    for (auto it = first; it != saved.end() && compareFolded(it->name, q.name) == 0; ++it)
      addDestination(destinations, *it);
  }
  std::vector<std::string> names;
  for (const auto& d : destinations) addName(names, d.Text());
  for (const auto& q : *queues) addName(names, q.name);
  return names;
}

}  // namespace vv::printer
