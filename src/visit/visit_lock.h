#pragma once

// Serialises the load, merge and store of one visit document inside the process: two
// requests for the same visit id that merged concurrently would each store the document
// without the other's item.

#include <cstddef>
#include <string>
#include <string_view>

namespace pyra::visit {

// Held while one request works on a visit document. Requests for different ids never wait
// on each other. The table keeps an entry only while a request holds or waits for its id.
class VisitLock {
 public:
  explicit VisitLock(std::string_view visit_id);
  ~VisitLock();
  VisitLock(const VisitLock&) = delete;
  VisitLock& operator=(const VisitLock&) = delete;

  struct Entry;  // defined where the table lives

 private:
  Entry* entry_;
  std::string id_;
};

// The number of ids in the table (tests).
size_t LockedVisitCount();

}  // namespace pyra::visit
