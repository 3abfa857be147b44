#include "support/scratch.h"

#include "storage/local_storage.h"
#include "storage/paths.h"

namespace pyra::testing {

Status MakeServiceFolders() {
  auto local = storage::NewLocalStorageProvider();
  if (!local.ok()) return local.error();
  const storage::StoragePaths& paths = storage::Paths();
  for (const std::string& folder :
       {paths.Logging, paths.Support, paths.Issues, paths.Visits, std::string("export")}) {
    if (Status s = (*local)->CreateBucket(folder); !s.ok()) return s;
  }
  return Status();
}

}  // namespace pyra::testing
