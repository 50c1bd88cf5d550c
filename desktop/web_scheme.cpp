#include "web_scheme.h"

#include <QBuffer>
#include <QFile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "webui/embed/content_policy.h"

namespace vv::desktop {
namespace {

QByteArray ReadResource(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

void RegisterScheme() {
  QWebEngineUrlScheme scheme(kScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Secure so the page counts as a secure context; CORS-enabled so module
  // scripts load; local files of the computer stay out of its reach.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

bool IsAppAddress(const QUrl& url) {
  const QUrl start(kStartURL);
  return url.scheme() == start.scheme() && url.host() == start.host() && url.userInfo().isEmpty() &&
         url.port() == -1;
}

SchemeHandler::SchemeHandler(std::unique_ptr<WebFiles> files, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), files_(std::move(files)) {
  // The web channel client comes with Qt; the bridge on top of it is ours.
  runtime_ = ReadResource(":/qtwebchannel/qwebchannel.js") + "\n" + ReadResource(":/vv/runtime.js");
}

void SchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  if (job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  QByteArray path = job->requestUrl().path().toUtf8();
  if (path.startsWith('/')) path.remove(0, 1);
  if (path.isEmpty()) path = "index.html";

  QByteArray data, mime;
  if (path == "runtime.js") {
    data = runtime_;
    mime = MimeFor(".js");
  } else if (auto file = files_->Find(path.toStdString())) {
    data = std::move(file->data);
    mime = std::move(file->mime);
    // The page's policy travels inside it: a scheme handler sets no headers.
    if (path == "index.html") data = QByteArray::fromStdString(webui::WithPolicyMeta(data.toStdString()));
  } else {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  auto* body = new QBuffer(job);
  body->setData(data);
  body->open(QIODevice::ReadOnly);
  job->reply(mime, body);
}

}  // namespace vv::desktop
