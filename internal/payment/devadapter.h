#pragma once
// A simulated terminal that answers by a named scenario, slow and lost
// answers included, so the whole payment path can be exercised without a
// real terminal.
#include <chrono>
#include <optional>
#include <string>

#include "base/log.h"
#include "payment/adapter.h"

namespace vv::payment {

class DevAdapter : public Adapter {
 public:
  DevAdapter() = default;
  DevAdapter(std::string scenario, vv::Logger* logger) : Scenario(std::move(scenario)), Logger(logger) {}

  std::string Scenario;     // trimmed and lower-cased before use
  vv::Logger* Logger = nullptr;  // optional

  Reply GetStatus(const Context& ctx, const Request& req) override;
  Reply Pay(const Context& ctx, const Request& req) override;

 private:
  template <class... Args>
  void logf(fmt::format_string<Args...> f, Args&&... args) {
    if (Logger) Logger->Log("[pay-dev] " + fmt::format(f, std::forward<Args>(args)...));
  }
  Result ok(const Request& req, std::string code) const;
  Result fail(const Request& req, std::string code, std::string message) const;
  Result unk(const Request& req, std::string code, std::string message) const;
};

std::string normalizeDevScenario(std::string_view scenario);
// "dev-" + the first 8 bytes of the operation id + "-" + Unix seconds.
std::string devTxn(std::string_view operationID);
// Waits d or until ctx ends; the context's error in the second case.
std::optional<Error> sleepCtx(const Context& ctx, std::chrono::nanoseconds d);

}  // namespace vv::payment
