#include "calib/store.h"

#include <fmt/format.h>

#include <memory>
#include <utility>

#include "base/abort.h"
#include "base/base64.h"
#include "base/embedded.h"
#include "calib/parse.h"
#include "calib/zip_entries.h"
#include "cfg/config.h"
#include "logging/log.h"
#include "storage/paths.h"
#include "storage/provider.h"

namespace pyra::calib {

namespace {

constexpr std::string_view kEmbeddedFolder = "calibdata";

CalibDataMap& processMap() {
  static CalibDataMap map;
  return map;
}

std::unique_ptr<storage::Provider> provider() {
  auto p = storage::GetStorageProvider();
  if (!p.ok()) throw Abort(p.message());
  return std::move(*p);
}

// Line breaks are not part of the encoding; editors and plain `base64` add them.
std::string withoutLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

}  // namespace

CalibDataMap getCalibDataMap() {
  CalibDataMap map;
  for (std::string_view path : EmbeddedFiles(kEmbeddedFolder)) {
    std::string_view name = path.substr(kEmbeddedFolder.size() + 1);
    auto bytes = EmbeddedFile(path);
    if (!bytes) throw Abort(fmt::format("error reading embedded calibration data {}", path));
    CalibData record = parseCalibData(name, *bytes);
    std::string serial = record.Serialnumber;
    map.insert_or_assign(std::move(serial), std::move(record));
  }
  getExternalCalibData(map);
  return map;
}

void getExternalCalibData(CalibDataMap& map) {
  constexpr std::string_view kFunction = "calib.getExternalCalibData";
  const std::string& folder = storage::Paths().Calib;
  logging::Info(kFunction, fmt::format("loading calib data files from: {}", folder));

  auto store = provider();
  if (Status s = store->CreateBucket(folder); !s.ok()) {
    throw Abort(fmt::format("error creating calibration folder {}: {}", folder, s.message()));
  }
  auto names = store->ListObjects(folder);
  if (!names.ok()) {
    throw Abort(fmt::format("error listing calibration folder {}: {}", folder, names.message()));
  }
  for (const std::string& name : *names) {
    std::string path = folder + "\\" + name;
    auto text = store->GetObject(path);
    if (!text.ok()) {
      throw Abort(fmt::format("error reading calibration archive {}: {}", path, text.message()));
    }
    auto archive = Base64Decode(withoutLineBreaks(*text));
    if (!archive.ok()) {
      throw Abort(fmt::format("error reading calibration archive {}: not base64 text: {}", path,
                              archive.message()));
    }
    auto entries = ReadZipEntries(*archive);
    if (!entries.ok()) {
      throw Abort(fmt::format("error reading calibration archive {}: {}", path, entries.message()));
    }
    for (ZipEntry& entry : *entries) {
      CalibData record = parseCalibData(entry.name, entry.bytes);
      std::string serial = record.Serialnumber;
      map.insert_or_assign(serial, std::move(record));
      logging::Info(kFunction, fmt::format("loaded overwrite calib data for: {}", serial));
    }
  }
  logging::Info(kFunction, "finished loading calib data files");
}

void InitCalibDataMap() {
  if (cfg::Get().App.StorageProvider != "local") {
    processMap().clear();
    return;
  }
  processMap() = getCalibDataMap();
}

const CalibDataMap& calibDataMap() { return processMap(); }

void SetCalibDataMap(CalibDataMap map) { processMap() = std::move(map); }

CalibData FindCalibrationForDevice(std::string_view serial) {
  if (cfg::Get().App.StorageProvider == "local") {
    const CalibDataMap& map = processMap();
    auto it = map.find(serial);
    if (it == map.end())
      throw Abort(fmt::format("no calibration data found for device {}", serial));
    return it->second;
  }
  return FindCalibrationForDevice(serial, *provider());
}

CalibData FindCalibrationForDevice(std::string_view serial, storage::Provider& store) {
  std::string not_found = fmt::format("no calibration data found for device {}", serial);
  // A separator would reach another folder of the store.
  if (serial.find_first_of("\\/") != std::string_view::npos) {
    logging::Info("calib.FindCalibration",
                  fmt::format("device serial {} names no calibration file", serial));
    throw Abort(not_found);
  }
  std::string path = fmt::format("{}\\{}.json", storage::Paths().Calib, serial);
  auto bytes = store.GetObject(path);
  if (!bytes.ok()) {
    logging::Info("calib.FindCalibration", bytes.message());
    throw Abort(not_found);
  }
  CalibData record = parseCalibData(serial, *bytes);
  logging::Info("calib.FindCalibrationForDevice", fmt::format("Loaded calib data file: {}", path));
  return record;
}

}  // namespace pyra::calib
