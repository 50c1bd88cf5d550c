#include "sandbox/admin_page.h"

namespace vv::sandbox {
namespace {
constexpr const char* kPage = R"HTML(<!doctype html><title>Sandbox</title>)HTML";
}

void RegisterAdminPage(httplib::Server& srv) {
  srv.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content(kPage, "text/html; charset=utf-8"); });
}

}  // namespace vv::sandbox
