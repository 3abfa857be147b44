/*
 * Writes and deletes the text file that announces the listening port. The write records its port
 * in written_port, and the removal does nothing while that is 0.
 */
#include "api/port_file.h"

#include <unistd.h>

#include <fmt/format.h>

#include "storage/local_storage.h"
#include "storage/provider.h"

namespace pyra::api {

std::string PortFileText(uint16_t port, long pid) {
  return fmt::format("port={}\npid={}\n", port, pid);
}

namespace {

std::string ownText(uint16_t port) { return PortFileText(port, static_cast<long>(::getpid())); }

uint16_t written_port = 0;

}  // namespace

Status WritePortFile(uint16_t port) {
  if (!storage::IsLocal()) return Status();
  auto local = storage::NewLocalStorageProvider();
  if (!local.ok()) return local.error();
  if (Status s = (*local)->PutObject(kPortFile, ownText(port)); !s.ok()) {
    return Error(fmt::format("cannot write the port file: {}", s.message()));
  }
  written_port = port;
  return Status();
}

void RemovePortFile() {
  if (written_port == 0) return;
  auto local = storage::NewLocalStorageProvider();
  if (!local.ok()) return;
  auto text = (*local)->GetObject(kPortFile);
  // The text compared holds the port and the pid, so a file that another running process wrote
  // stays, even when it names the same port.
  if (text.ok() && *text == ownText(written_port)) (void)(*local)->DeleteObject(kPortFile);
  written_port = 0;
}

}  // namespace pyra::api
