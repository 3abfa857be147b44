/*
 * Chooses the files by walking the folder's listing from its end, then walks the chosen run
 * forward and registers each file with the archive. The two passes share the names and the sizes
 * noted in the first, so what is added matches what was counted. This relies on ListObjects giving
 * the names in ascending order.
 */
#include "logging/zip_logs.h"

#include <fmt/format.h>

#include <algorithm>

#include "logging/log.h"
#include "storage/local_storage.h"
#include "storage/paths.h"
#include "storage/provider.h"

namespace pyra::logging {

Status AddLogsToZipFile(archive::ZipWriter& zip, std::vector<std::string>* omitted,
                        uint64_t max_bytes) {
  if (!zip.open()) return pyra::Error("the archive could not be opened");
  auto provider = storage::GetStorageProvider();
  if (!provider.ok()) return provider.error();
  storage::LocalStorage* local = (*provider)->Local();
  if (local == nullptr) return pyra::Error("the log files are kept with the local provider only");
  const std::string& folder = LoggingBucket();
  auto names = local->ListObjects(folder);
  if (!names.ok()) return names.error();
  auto files = local->FolderPath(folder);
  if (!files.ok()) return files.error();

  // The window: from the newest file back, while the sizes fit.
  std::vector<uint64_t> sizes(names->size());
  size_t first = names->size();
  uint64_t total = 0;
  while (first > 0) {
    auto info = local->FileStats(storage::JoinPath(folder, (*names)[first - 1]));
    if (!info.ok()) return info.error();
    auto size = static_cast<uint64_t>(std::max<int64_t>(info->size, 0));
    // Subtracting keeps the unsigned sum from wrapping, since total never exceeds max_bytes. With
    // a limit of 100 and sizes 50, 40, 30 in name order, 30 and 40 are taken, then 50 > 30 ends
    // the loop with first at 1.
    if (size > max_bytes - total) break;
    total += size;
    sizes[--first] = size;
  }
  // Filled before anything is added, so the names are there even when AddFile fails below.
  if (omitted != nullptr) omitted->assign(names->begin(), names->begin() + first);

  for (size_t i = first; i < names->size(); ++i) {
    const std::string& name = (*names)[i];
    archive::EntryStep step = archive::EntryStep::kCreate;
    if (Status s = zip.AddFile(name, *files + "/" + name, 0, sizes[i], &step); !s.ok()) {
      return pyra::Error(fmt::format("error {} zip entry {}: {}",
                                     step == archive::EntryStep::kCreate ? "creating" : "writing",
                                     name, s.message()));
    }
  }
  return Status();
}

}  // namespace pyra::logging
