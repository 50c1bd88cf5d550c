/*
 * Switches the whole application's Qt style and palette, and picks the page background from
 * whichever palette is then in force, so a system look that is dark also gets the dark page
 * colour.
 */
#include "appearance.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace vv::desktop {
namespace {

QPalette DarkPalette() {
  QPalette p;
  const QColor window(37, 50, 67), base(32, 45, 65), text(229, 231, 235), disabled(120, 130, 145);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::ToolTipBase, base);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, window);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, Qt::white);
  p.setColor(QPalette::Highlight, QColor(130, 40, 72));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, QColor(201, 107, 141));
  // Must follow the calls above: setColor without a group writes the disabled group too and would
  // overwrite this grey.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, disabled);
  return p;
}

}  // namespace

void ApplyAppearance(app::Appearance appearance) {
  // Captured once, on the first call, before any style is replaced here; read later, they could
  // return Fusion's look instead of the system's. The QApplication must already exist.
  static const QString systemStyle = QApplication::style()->name();
  static const QPalette systemPalette = QApplication::palette();
  switch (appearance) {
    case app::Appearance::Light: {
      // Created anew on each switch, because setStyle takes ownership and deletes the style it
      // replaces.
      auto* fusion = QStyleFactory::create("Fusion");
      QApplication::setStyle(fusion);
      QApplication::setPalette(fusion->standardPalette());
      break;
    }
    case app::Appearance::Dark:
      QApplication::setStyle(QStyleFactory::create("Fusion"));
      QApplication::setPalette(DarkPalette());
      break;
    case app::Appearance::System:
      QApplication::setStyle(QStyleFactory::create(systemStyle));
      QApplication::setPalette(systemPalette);
      break;
  }
}

QColor PageBackground() {
  // The page's light and dark "--bg".
  const bool dark = QApplication::palette().color(QPalette::Window).lightness() < 128;
  // DarkPalette's window colour (37, 50, 67) has lightness (67 + 37) / 2 = 52, below 128, so it
  // selects the dark value.
  return dark ? QColor(0x10, 0x18, 0x27) : QColor(0xe9, 0xed, 0xf3);
}

}  // namespace vv::desktop
