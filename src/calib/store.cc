/*
 * Finds calibration records by device serial, from one of two sources. With local storage,
 * InitCalibDataMap fills a process-wide map from the embedded files and then from override
 * archives in the calibration folder, and lookups read that map. With an object store it leaves
 * the map empty, and a lookup fetches and parses the device's own JSON file. The map therefore has
 * to be filled before the first local lookup, or the device appears to have no calibration.
 * FindCalibrationForDevice sits on top and turns a failed lookup into a panic.
 */
#include "calib/store.h"

#include <fmt/format.h>

#include <cstddef>
#include <utility>

#include "archive/zip_reader.h"
#include "base/abort.h"
#include "base/base64.h"
#include "base/embedded.h"
#include "calib/parse.h"
#include "cfg/config.h"
#include "logging/log.h"
#include "storage/paths.h"
#include "storage/provider.h"

namespace pyra::calib {

namespace {

constexpr std::string_view kEmbeddedFolder = "calibdata";

// Largest entry read from an override archive; calibration records are a few kilobytes.
constexpr size_t kMaxZipEntryBytes = 16 << 20;

// A function-local static is built on first use, so callers do not depend on the initialization
// order of globals.
CalibDataMap& processMap() {
  static CalibDataMap map;
  return map;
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

Result<CalibDataMap> getCalibDataMap() {
  CalibDataMap map;
  for (std::string_view path : EmbeddedFiles(kEmbeddedFolder)) {
    // Drops the folder and its separator: calibdata/x.json is reported as x.json.
    std::string_view name = path.substr(kEmbeddedFolder.size() + 1);
    auto bytes = EmbeddedFile(path);
    if (!bytes) return Error(fmt::format("error reading embedded calibration data {}", path));
    auto record = parseCalibData(name, *bytes);
    if (!record.ok()) return record.error();
    std::string serial = record->Serialnumber;
    map.insert_or_assign(std::move(serial), std::move(*record));
  }
  // Runs after the embedded files so that insert_or_assign lets an archive's record replace the
  // built-in one with the same serial.
  PYRA_RETURN_IF_ERROR(getExternalCalibData(map));
  return map;
}

// Each object in the folder is base64 text around a ZIP of JSON records. The first bad one ends
// the load with an error, leaving the entries already added in map.
Status getExternalCalibData(CalibDataMap& map) {
  constexpr std::string_view kFunction = "calib.getExternalCalibData";
  const std::string& folder = storage::Paths().Calib;
  logging::Info(kFunction, fmt::format("loading calib data files from: {}", folder));

  auto store = storage::GetStorageProvider();
  if (!store.ok()) return store.error();
  if (Status s = (*store)->CreateBucket(folder); !s.ok()) {
    return Error(fmt::format("error creating calibration folder {}: {}", folder, s.message()));
  }
  auto names = (*store)->ListObjects(folder);
  if (!names.ok()) {
    return Error(fmt::format("error listing calibration folder {}: {}", folder, names.message()));
  }
  for (const std::string& name : *names) {
    std::string path = folder + "\\" + name;
    auto text = (*store)->GetObject(path);
    if (!text.ok()) {
      return Error(fmt::format("error reading calibration archive {}: {}", path, text.message()));
    }
    auto archive = Base64Decode(withoutLineBreaks(*text));
    if (!archive.ok()) {
      return Error(fmt::format("error reading calibration archive {}: not base64 text: {}", path,
                               archive.message()));
    }
    auto entries = archive::ReadZipEntries(*archive, kMaxZipEntryBytes);
    if (!entries.ok()) {
      return Error(
          fmt::format("error reading calibration archive {}: {}", path, entries.message()));
    }
    for (archive::ZipEntry& entry : *entries) {
      auto record = parseCalibData(entry.name, entry.bytes);
      if (!record.ok()) return record.error();
      std::string serial = record->Serialnumber;
      // The serial is copied into the key, not moved, as the log line below still needs it.
      map.insert_or_assign(serial, std::move(*record));
      logging::Info(kFunction, fmt::format("loaded overwrite calib data for: {}", serial));
    }
  }
  logging::Info(kFunction, "finished loading calib data files");
  return Status();
}

Status InitCalibDataMap() {
  if (!storage::IsLocal()) {
    processMap().clear();
    return Status();
  }
  auto map = getCalibDataMap();
  if (!map.ok()) return map.error();
  // Replaced only after the full load succeeds; on an error the previous map stays in use.
  processMap() = std::move(*map);
  return Status();
}

const CalibDataMap& calibDataMap() { return processMap(); }

void SetCalibDataMap(CalibDataMap map) { processMap() = std::move(map); }

Result<CalibData> LookupCalibration(std::string_view serial) {
  if (storage::IsLocal()) {
    const CalibDataMap& map = processMap();
    auto it = map.find(serial);
    if (it == map.end()) return Error(MissingCalibrationText(serial));
    // Returns a copy, so the caller's record does not change when the map is replaced.
    return it->second;
  }
  auto store = storage::GetStorageProvider();
  if (!store.ok()) return store.error();
  return LookupCalibration(serial, **store);
}

// Reads from the given store even in local mode, without consulting the map.
Result<CalibData> LookupCalibration(std::string_view serial, storage::Provider& store) {
  std::string not_found = MissingCalibrationText(serial);
  // A separator would reach another folder of the store.
  if (serial.find_first_of("\\/") != std::string_view::npos) {
    logging::Info("calib.FindCalibration",
                  fmt::format("device serial {} names no calibration file", serial));
    return Error(std::move(not_found));
  }
  std::string path = fmt::format("{}\\{}.json", storage::Paths().Calib, serial);
  auto bytes = store.GetObject(path);
  // Whatever the reason, the caller gets the missing-calibration text; the cause goes to the log
  // only.
  if (!bytes.ok()) {
    logging::Info("calib.FindCalibration", bytes.message());
    return Error(std::move(not_found));
  }
  auto record = parseCalibData(serial, *bytes);
  // Passed on unchanged, so a file that fails to parse is not taken for a missing one by
  // IsMissingCalibrationText.
  if (!record.ok()) return record.error();
  logging::Info("calib.FindCalibrationForDevice", fmt::format("Loaded calib data file: {}", path));
  return record;
}

namespace {
constexpr std::string_view kMissing = "no calibration data found for device ";
}  // namespace

std::string MissingCalibrationText(std::string_view serial) {
  return std::string(kMissing) + std::string(serial);
}

// Tests for the prefix that MissingCalibrationText writes, so wording put in front of that message
// would make this return false.
bool IsMissingCalibrationText(std::string_view text) {
  return text.substr(0, kMissing.size()) == kMissing;
}

CalibData FindCalibrationForDevice(std::string_view serial) {
  auto record = LookupCalibration(serial);
  // A recovered panic: the visit handler answers 500 with this message and files the visit as
  // an issue, the HTTP layer answers as for any panic.
  if (!record.ok()) Panic(record.message());
  return std::move(*record);
}

}  // namespace pyra::calib
