#include "window_client.h"

#include <QWebEngineProfile>

#include "appearance.h"
#include "window_messages.h"

namespace vv::desktop {

WindowClient::WindowClient(int fd, OpenOutside openOutside)
    : openOutside_(std::move(openOutside)), channel_(fd, this) {
  connect(&channel_, &WindowChannel::received, this, &WindowClient::obey);
  connect(&channel_, &WindowChannel::ended, this, &WindowClient::ended);
}

WindowClient::~WindowClient() {
  window_.reset();
  page_.reset();
  profile_.reset();
}

void WindowClient::Log(std::string_view message) {
  channel_.Send(message::Line("log", "line", json::Value::String(std::string(message))));
}

void WindowClient::openPage(const QUrl& address) {
  if (page_) return;
  // Off the record: the page keeps nothing on disk; its state lives in the agent.
  profile_ = std::make_unique<QWebEngineProfile>();
  const QUrl origin = address.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
  Logger& toAgent = *this;  // the page's script errors go to the agent's log
  page_ = std::make_unique<WebPage>(profile_.get(), origin, toAgent, nullptr, openOutside_);
  page_->setBackgroundColor(PageBackground());
  // The page boots (its renderer starts) while the window is set up.
  page_->load(address);
  window_ = std::make_unique<MainWindow>(
      page_.get(), WindowActions{
                       .hideWindow = [this] { channel_.Send(message::Line("hide")); },
                       .about = [this] { channel_.Send(message::Line("about")); },
                       .quit = [this] { channel_.Send(message::Line("quit")); },
                       .onScreenChanged =
                           [this](bool shown) {
                             channel_.Send(message::Line("visible", "visible", json::Value::Bool(shown)));
                           },
                   });
}

void WindowClient::obey(const json::Value& order) {
  const std::string_view kind = message::Kind(order);
  if (kind == "page") return openPage(QUrl(QString::fromStdString(message::Text(order, "url"))));
  if (kind == "appearance") {
    ApplyAppearance(message::AppearanceOf(order));
    if (page_) page_->setBackgroundColor(PageBackground());
    return;
  }
  if (!window_) return;  // the page comes first; anything else before it is void
  if (kind == "show") window_->Present();
  else if (kind == "hide") window_->hide();
  else if (kind == "labels") window_->SetLabels(message::LabelsOf(order));
}

}  // namespace vv::desktop
