/*
 * Keeps objects in a map by path, which a test may fill directly or through PutObject; GetObject
 * serves them and logs each path, so a test can also count the lookups made.
 */
#pragma once

// An object store in memory, for the lookups that read one object per call.

#include <map>
#include <string>
#include <vector>

#include "storage/provider.h"

namespace pyra::calib::testing {

class MemoryStore : public storage::Provider {
 public:
  std::map<std::string, std::string> objects;
  std::vector<std::string> reads;  // every GetObject path, in order

  Status CreateBucket(std::string_view) override { return Status(); }
  // Deleting a path that holds nothing succeeds as well.
  Status DeleteObject(std::string_view path) override {
    objects.erase(std::string(path));
    return Status();
  }
  std::string GetName() const override { return "s3"; }
  Result<std::string> GetObject(std::string_view path) override {
    // Logged before the lookup, so a read that ends in NotFound is counted too.
    reads.emplace_back(path);
    auto it = objects.find(std::string(path));
    if (it == objects.end()) return Error::NotFound("NoSuchKey: " + std::string(path));
    return it->second;
  }
  Result<std::vector<std::string>> ListObjects(std::string_view) override {
    return Error("listing is not supported");
  }
  Status PutObject(std::string_view path, std::string_view bytes) override {
    objects[std::string(path)] = std::string(bytes);
    return Status();
  }
};

}  // namespace pyra::calib::testing
