/*
 * Copies agent and printer records into the interface's views by position, so each initializer
 * list must follow its struct's field order: two swapped strings would still compile.
 */
#include "app/state.h"

#include "base/time.h"

namespace vv::app {

JobResultView ViewOf(const agent::JobResult& r) {
  return {r.ID, r.Type, r.Purpose, r.OK, r.Error, FormatRFC3339Local(r.At), r.Printer};
}

PayResultView ViewOf(const agent::PayResult& r) {
  return {r.OperationID, r.Status, r.AmountCents, r.Currency, r.Message, FormatRFC3339Local(r.At)};
}

// Image is copied unchecked; ClearGonePictures works on the resulting rows and zeroes numbers
// whose picture is gone.
HistoryItemView ViewOf(const agent::HistoryItem& h) {
  return {h.ID,    h.OperationID, h.Type,  h.Purpose, h.OK, h.Status, h.Error, FormatRFC3339Local(h.At),
          h.Printer, h.Image,     h.Reprint};
}

PrinterHealthView ViewOf(const printer::Health& h) {
  return {std::string(printer::ConditionWord(h.condition)), FormatRFC3339Local(h.seen), h.checked, h.maker, h.model, h.unreachable};
}

}  // namespace vv::app
