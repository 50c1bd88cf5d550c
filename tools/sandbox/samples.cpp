/*
 * Keeps a few print documents as readable JSON text and hands one out in compact form, chosen by
 * name. The compacting runs on each call, so the literals can stay indented for editing.
 */
#include "sandbox/samples.h"

#include "base/json.h"

namespace vv::sandbox {
namespace {

// Amounts are plain strings that nothing here adds up, so keep them consistent by hand: 7.00 +
// 18.50 + 3.00 = 28.50, repeated in the total and card rows.
constexpr std::string_view kReceipt = R"({
  "v": 1, "drawer": false, "cut": true,
  "blocks": [
    {"t": "text", "text": "Sandbox Café", "align": "center", "bold": true, "size": "large"},
    {"t": "text", "text": "12 Rustaveli Avenue, Tbilisi", "align": "center"},
    {"t": "text", "text": "Receipt #1042 · Table 4", "align": "center"},
    {"t": "sep"},
    {"t": "row", "left": "2 × Espresso", "right": "7.00"},
    {"t": "row", "left": "Khachapuri Adjaruli", "right": "18.50"},
    {"t": "row", "left": "Mineral water 0.5 l", "right": "3.00"},
    {"t": "sep"},
    {"t": "row", "left": "Total", "right": "28.50", "bold": true, "size": "large"},
    {"t": "row", "left": "Card", "right": "28.50"},
    {"t": "feed"},
    {"t": "text", "text": "Thank you for your visit!", "align": "center"}
  ]
})";

constexpr std::string_view kKitchen = R"({
  "v": 1, "cut": true,
  "blocks": [
    {"t": "text", "text": "KITCHEN", "align": "center", "bold": true, "size": "large"},
    {"t": "text", "text": "Order #1042 · Table 4 · Waiter: Nino"},
    {"t": "sep"},
    {"t": "row", "left": "2 × Khachapuri Adjaruli", "bold": true, "size": "large"},
    {"t": "text", "text": "one without butter"},
    {"t": "row", "left": "1 × Mtsvadi", "bold": true, "size": "large"},
    {"t": "sep"},
    {"t": "feed"}
  ]
})";

// This must stay well-formed JSON, since text that fails to compact would never be returned; only
// the block type is meant to be wrong.
constexpr std::string_view kBroken = R"({
  "v": 1,
  "blocks": [
    {"t": "barcode", "text": "4006381333931"}
  ]
})";

}  // namespace

std::optional<std::string> SampleDocument(std::string_view name) {
  std::string_view source;
  // Names match exactly and by case, so "Receipt" finds nothing.
  if (name == "receipt") source = kReceipt;
  else if (name == "kitchen") source = kKitchen;
  else if (name == "broken") source = kBroken;
  else return std::nullopt;
  auto compact = json::Compact(source);
  // A sample that fails to compact gives the same empty result as an unknown name.
  return compact ? std::optional(*compact) : std::nullopt;
}

}  // namespace vv::sandbox
