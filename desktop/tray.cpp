/*
 * Builds the tray menu once and turns clicks on its entries into the callbacks of TrayActions,
 * with fixed tab names that do not change with the labels. Later calls only replace texts or
 * visibility. The icon stays hidden until SetVisible(true).
 */
#include "tray.h"

#include <QCursor>

namespace vv::desktop {

Tray::Tray(const QIcon& icon, TrayActions actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)), icon_(icon) {
  status_ = menu_.addAction("○ Not connected");
  status_->setEnabled(false);
  menu_.addSeparator();
  open_ = menu_.addAction("Open application", this, [this] { actions_.openTab("home"); });
  settings_ = menu_.addAction("Settings", this, [this] { actions_.openTab("settings"); });
  about_ = menu_.addAction("About", this, [this] { actions_.openTab("about"); });
  menu_.addSeparator();
  quit_ = menu_.addAction("Quit", this, [this] { actions_.quit(); });

  // The icon does not take ownership of the menu, which stays a member here.
  icon_.setContextMenu(&menu_);
  icon_.setToolTip("Vedadu Vevad");
  // The right button opens the context menu by itself; the left one as well.
  connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    // Trigger is a plain click; reacting to Context as well would ask for the menu twice on a
    // right click.
    if (why == QSystemTrayIcon::Trigger) menu_.popup(QCursor::pos());
  });
}

void Tray::SetStatus(const std::string& label) { status_->setText(QString::fromStdString(label)); }

void Tray::SetTooltip(const std::string& tooltip) { icon_.setToolTip(QString::fromStdString(tooltip)); }

void Tray::SetLabels(const app::MenuLabels& l) {
  // An empty status keeps the line as it is, while the other labels are replaced even by empty
  // text.
  if (!l.status.empty()) SetStatus(l.status);
  open_->setText(QString::fromStdString(l.open));
  settings_->setText(QString::fromStdString(l.settings));
  about_->setText(QString::fromStdString(l.about));
  quit_->setText(QString::fromStdString(l.quit));
}

void Tray::SetVisible(bool visible) { icon_.setVisible(visible); }

}  // namespace vv::desktop
