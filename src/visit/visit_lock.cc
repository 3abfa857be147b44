#include "visit/visit_lock.h"

#include <mutex>
#include <unordered_map>

namespace pyra::visit {

struct VisitLock::Entry {
  std::mutex mutex;
  size_t users = 0;  // holders and waiters; the entry goes when none is left
};

namespace {

struct Table {
  std::mutex mutex;
  // Elements keep their address across rehashing, so an Entry may be used unlocked.
  std::unordered_map<std::string, VisitLock::Entry> entries;
};

Table& table() {
  static Table t;
  return t;
}

}  // namespace

VisitLock::VisitLock(std::string_view visit_id) : id_(visit_id) {
  Table& t = table();
  {
    std::lock_guard<std::mutex> hold(t.mutex);
    entry_ = &t.entries.try_emplace(id_).first->second;
    ++entry_->users;
  }
  entry_->mutex.lock();
}

VisitLock::~VisitLock() {
  entry_->mutex.unlock();
  Table& t = table();
  std::lock_guard<std::mutex> hold(t.mutex);
  if (--entry_->users == 0) t.entries.erase(id_);
}

size_t LockedVisitCount() {
  Table& t = table();
  std::lock_guard<std::mutex> hold(t.mutex);
  return t.entries.size();
}

}  // namespace pyra::visit
