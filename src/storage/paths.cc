/*
 * Builds the folder paths for logs, issues, uploads and the rest from the configured bucket and
 * provider kind, and caches them for the process. Paths() and InitPaths() share one Derived, whose
 * generation tells which configuration its paths belong to. Both write the paths under the mutex
 * and publish the generation last, so a reader that sees the current number without locking also
 * sees the paths stored before it.
 */
#include "storage/paths.h"

#include <atomic>
#include <initializer_list>
#include <mutex>

namespace pyra::storage {

namespace {

// Object-path join: empty and "." parts vanish, "/" counts as a separator like "\".
std::string join(std::initializer_list<std::string_view> parts) {
  // join({".", "logging"}) gives "logging", and a bucket "data/x" joined with "logging" gives
  // "data\x\logging".
  std::string out;
  for (std::string_view part : parts) {
    size_t start = 0;
    while (start <= part.size()) {
      size_t end = part.find_first_of("\\/", start);
      if (end == std::string_view::npos) end = part.size();
      std::string_view piece = part.substr(start, end - start);
      if (!piece.empty() && piece != ".") {
        if (!out.empty()) out.push_back('\\');
        out.append(piece);
      }
      start = end + 1;
    }
  }
  return out;
}

struct Derived {
  std::mutex mu;
  // Starts at the largest value, so that the first Paths() call finds it different from an
  // ordinary count and derives.
  std::atomic<uint64_t> generation{~uint64_t{0}};
  StoragePaths paths;
};

Derived& derived() {
  static Derived d;
  return d;
}

}  // namespace

std::string JoinPath(std::string_view folder, std::string_view name) {
  // Unlike join() above, nothing inside either text is split or dropped; an empty side only avoids
  // a stray "\".
  if (folder.empty()) return std::string(name);
  if (name.empty()) return std::string(folder);
  std::string out(folder);
  out.push_back('\\');
  out.append(name);
  return out;
}

StoragePaths DerivePaths(const cfg::Config& config) {
  const std::string& b = config.App.StorageBucket;
  const cfg::StorageKind kind = config.App.StorageProvider.kind();
  StoragePaths p;
  if (kind == cfg::StorageKind::kS3) {
    // "v2" is odd but kept: the S3 deployments already hold their objects below it.
    p.Logging = join({b, "v2", "logging"});
    p.Issues = join({b, "v2", "issues"});
    p.Visits = join({b, "v2", "visits"});
    p.Uploads = join({b, "v2", "uploads"});
    p.Reports = join({b, "v2", "reports"});
    p.Research = join({b, "v2", "research"});
    p.AuditTrail = join({b, "v2", "research", "audittrail"});
    p.Verifications = join({b, "v2", "verifications"});
    p.Support = join({b, "v2", "support"});
    p.Calib = join({b, "v2", "calib"});
    return p;
  }
  p.Logging = join({b, "logging"});
  p.Issues = join({b, "issues"});
  p.Visits = join({b, "visits"});
  p.Support = join({b, "support"});
  p.Calib = join({b, "calib"});
  if (kind == cfg::StorageKind::kOss) {
    p.Uploads = join({b, "uploads"});
    p.Reports = join({b, "reports"});
    p.Research = join({b, "research"});
    p.AuditTrail = join({b, "research", "audittrail"});
    p.Verifications = join({b, "verifications"});
  }
  // The local provider keeps uploads in its base folder and no reports, research records
  // or verification pages: those paths stay empty.
  return p;
}

const StoragePaths& Paths() {
  Derived& d = derived();
  // Read before cfg::Get(): should the configuration change in between, the older number is stored
  // and the next call derives again.
  uint64_t now = cfg::Generation();
  if (d.generation.load(std::memory_order_acquire) != now) {
    std::lock_guard lock(d.mu);
    // Another thread may have derived the paths while this one waited for the lock.
    if (d.generation.load(std::memory_order_relaxed) != now) {
      d.paths = DerivePaths(cfg::Get());
      d.generation.store(now, std::memory_order_release);
    }
  }
  return d.paths;
}

void InitPaths(const cfg::Config& config) {
  Derived& d = derived();
  std::lock_guard lock(d.mu);
  d.paths = DerivePaths(config);
  d.generation.store(cfg::Generation(), std::memory_order_release);
}

}  // namespace pyra::storage
