/*
 * Holds the menu texts in Russian, English and Georgian and builds the finished set of labels from
 * them. menuLabels fetches each text through translate, which tries the wanted language and then
 * English. Keys are plain strings matched at run time, so a misspelled key gives an empty label,
 * not a compile error. A new label needs its key in the table, at least under "en", and a line in
 * menuLabels.
 */
#include "app/menu_texts.h"

namespace vv::app {

// The table is built on the first call, which C++ makes safe between threads, and lives until the
// program ends, so the returned reference stays valid.
const TextTable& menuTexts() {
  static const TextTable table = {
      {"ru",
       {{"status_online", "● Онлайн"},
        {"status_offline", "○ Нет связи"},
        {"status_unpaired", "○ Не подключено"},
        {"open", "Открыть приложение"},
        {"settings", "Настройки"},
        {"about", "О программе"},
        {"quit", "Выход"},
        {"menu_edit", "Правка"},
        {"menu_window", "Окно"},
        {"hide", "Скрыть"},
        {"hide_others", "Скрыть остальные"},
        {"show_all", "Показать все"},
        {"quit_app", "Завершить"},
        {"undo", "Отменить"},
        {"redo", "Повторить"},
        {"cut", "Вырезать"},
        {"copy", "Копировать"},
        {"paste", "Вставить"},
        {"select_all", "Выбрать всё"},
        {"minimize", "Убрать в Dock"},
        {"zoom", "Масштабировать"},
        {"bring_all_front", "Все на передний план"}}},
      {"en",
       {{"status_online", "● Online"},
        {"status_offline", "○ Offline"},
        {"status_unpaired", "○ Not connected"},
        {"open", "Open application"},
        {"settings", "Settings"},
        {"about", "About"},
        {"quit", "Quit"},
        {"menu_edit", "Edit"},
        {"menu_window", "Window"},
        {"hide", "Hide"},
        {"hide_others", "Hide Others"},
        {"show_all", "Show All"},
        {"quit_app", "Quit"},
        {"undo", "Undo"},
        {"redo", "Redo"},
        {"cut", "Cut"},
        {"copy", "Copy"},
        {"paste", "Paste"},
        {"select_all", "Select All"},
        {"minimize", "Minimize"},
        {"zoom", "Zoom"},
        {"bring_all_front", "Bring All to Front"}}},
      {"ka",
       {{"status_online", "● ონლაინ"},
        {"status_offline", "○ კავშირი არ არის"},
        {"status_unpaired", "○ არ არის დაკავშირებული"},
        {"open", "აპლიკაციის გახსნა"},
        {"settings", "პარამეტრები"},
        {"about", "პროგრამის შესახებ"},
        {"quit", "გასვლა"},
        {"menu_edit", "რედაქტირება"},
        {"menu_window", "ფანჯარა"},
        {"hide", "დამალვა"},
        {"hide_others", "სხვების დამალვა"},
        {"show_all", "ყველას ჩვენება"},
        {"quit_app", "დახურვა"},
        {"undo", "გაუქმება"},
        {"redo", "გამეორება"},
        {"cut", "ამოჭრა"},
        {"copy", "კოპირება"},
        {"paste", "ჩასმა"},
        {"select_all", "ყველას მონიშვნა"},
        {"minimize", "ჩაკეცვა"},
        {"zoom", "გადიდება"},
        {"bring_all_front", "ყველა წინა პლანზე"}}},
  };
  return table;
}

// An unknown language such as "de" finds no table and goes on to English, so "undo" gives "Undo".
// A key missing from a known language falls through the same way. An entry that is present but
// empty is returned as it is, without trying English.
std::string translate(const TextTable& table, std::string_view lang, std::string_view key) {
  for (std::string_view l : {lang, std::string_view("en")}) {
    auto texts = table.find(l);
    if (texts == table.end()) continue;
    auto text = texts->second.find(key);
    if (text != texts->second.end()) return text->second;
  }
  return "";
}

// The status line is taken as finished text and is not looked up, so the caller has to translate
// it beforehand.
MenuLabels menuLabels(std::string_view lang, std::string status) {
  auto tr = [&](std::string_view key) { return translate(menuTexts(), lang, key); };
  const std::string suffix = std::string(" ") + kAppName;
  MenuLabels m;
  m.status = std::move(status);
  m.open = tr("open");
  m.settings = tr("settings");
  m.about = tr("about");
  m.quit = tr("quit");
  // The texts ending in _app carry the application's name after the translated word, while about
  // keeps the bare word. The suffix begins with the space that separates them.
  m.about_app = tr("about") + suffix;
  m.hide_app = tr("hide") + suffix;
  m.hide_others = tr("hide_others");
  m.show_all = tr("show_all");
  // Uses its own key because the wording can differ from the plain quit entry: in Russian they are
  // "Завершить" and "Выход".
  m.quit_app = tr("quit_app") + suffix;
  m.menu_edit = tr("menu_edit");
  m.undo = tr("undo");
  m.redo = tr("redo");
  m.cut = tr("cut");
  m.copy = tr("copy");
  m.paste = tr("paste");
  m.select_all = tr("select_all");
  m.menu_window = tr("menu_window");
  m.minimize = tr("minimize");
  m.zoom = tr("zoom");
  m.bring_all_front = tr("bring_all_front");
  return m;
}

}  // namespace vv::app
