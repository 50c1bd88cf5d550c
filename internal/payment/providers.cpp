/*
 * Lists the terminal providers and folds the many names they go by into the ids of that list.
 * NormalizeProvider cleans a name and looks it up in the alias table, and ValidProvider then
 * searches the list that Providers builds for the resulting id. The ids in the table and those in
 * the list have to agree, or an alias would lead to a provider that fails validation.
 */
#include <array>

#include "base/text.h"
#include "payment/adapter.h"

namespace vv::payment {

std::vector<Provider> Providers() {
  return {
      {"file_exchange", "Файловый обмен", "File exchange", "ფაილური გაცვლა",
       "Папка In/Out (Arcus2 и аналоги) · сумма → статус + слип", "file", ""},
      {"cli", "Консоль / CLI", "CLI utility", "CLI", "Запуск pinpad.exe / утилиты банка с суммой", "cli", ""},
      {"lan_ecr", "LAN / USB ECR", "LAN / USB ECR", "LAN / USB ECR", "Прямой TCP/COM к аппарату (PAX, Ingenico…)",
       "lan", "10009"},
  };
}

namespace {

struct Alias {
  std::string_view name;
  std::string_view id;
};

// Names used by the server, the user interface, older configuration files
// and the banks' own product names.
constexpr std::array kAliases{
    Alias{"lan_ecr", "lan_ecr"},     Alias{"lan", "lan_ecr"},         Alias{"usb", "lan_ecr"},
    Alias{"pax", "lan_ecr"},         Alias{"ingenico", "lan_ecr"},    Alias{"generic_lan", "lan_ecr"},
    Alias{"tbc", "lan_ecr"},         Alias{"tbc_ecr", "lan_ecr"},     Alias{"bog", "lan_ecr"},
    Alias{"bog_ecr", "lan_ecr"},     Alias{"cli", "cli"},             Alias{"exe", "cli"},
    Alias{"pinpad", "cli"},          Alias{"file_exchange", "file_exchange"},
    Alias{"arcus", "file_exchange"}, Alias{"arcus2", "file_exchange"}, Alias{"sber", "file_exchange"},
    Alias{"inpas", "file_exchange"}, Alias{"tinkoff", "file_exchange"}, Alias{"dualconnector", "file_exchange"},
};

}  // namespace

// Cleaning comes before the lookup because the table holds lower-case names: " USB " becomes "usb"
// and then "lan_ecr".
std::string NormalizeProvider(std::string_view name) {
  std::string cleaned = text::ToLowerASCII(text::TrimSpace(name));
  for (const auto& a : kAliases)
    if (a.name == cleaned) return std::string(a.id);
  // A name without an alias comes back cleaned, not empty, so a non-empty answer does not prove
  // that the provider exists.
  return cleaned;
}

bool ValidProvider(std::string_view name) {
  std::string id = NormalizeProvider(name);
  for (const auto& p : Providers())
    if (p.ID == id) return true;
  return false;
}

}  // namespace vv::payment
