/*
 * Turns print and payment results into rows of one shared history, the latest added first.
 */
#include "agent/snapshot.h"

namespace vv::agent {

void AddHistory(Snapshot& s, HistoryItem item) {
  s.Jobs.insert(s.Jobs.begin(), std::move(item));
  // Cuts from the back, so an eleventh row drops the earliest added.
  if (s.Jobs.size() > kHistoryLimit) s.Jobs.resize(kHistoryLimit);
}

HistoryItem JobRow(const JobResult& r) {
  HistoryItem h;
  h.ID = r.ID;
  h.Type = r.Type;
  h.Purpose = r.Purpose;
  h.OK = r.OK;
  h.Error = r.Error;
  h.At = r.At;
  h.Image = r.Image;
  h.Reprint = r.Reprint;
  h.Printer = r.Printer;
  return h;
}

HistoryItem PayRow(const PayResult& r) {
  HistoryItem h;
  h.OperationID = r.OperationID;
  h.Type = "pay";
  // Any other status, even an empty one, gives a failed row whose Error stays empty.
  h.OK = r.Status == "approved";
  h.Status = r.Status;
  h.At = r.At;
  return h;
}

}  // namespace vv::agent
