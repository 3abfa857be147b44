#!/usr/bin/env python3
"""Undoes the store's mends one at a time and runs the tests that must see each.

Not part of the build. Run from the repository's root:

    python3 tests/visit/mutants.py            # every mutant
    python3 tests/visit/mutants.py NAME ...   # those named (see --list)

The tree as it is (tracked and new files) is copied to a scratch folder and built there with
the ci preset, so the working tree is never changed. First the tests are run on the copy
unchanged: they must pass. Then each mutant's edits are made, the test binaries are built
again and its tests run: a mutant the tests fail is killed. Prints one line per mutant and
exits non-zero when any survived. The object-store tests need `npm install` in tests/peers.
"""

import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.getcwd()

# name: (what the mutant undoes, edits [(file, old text, new text)], [(binary, gtest filter)])
MUTANTS = {
    "upload-after-analyses": (
        "the upload is stored after the analyses, inside the visit's lock",
        [
            ("src/visit/handler.cc",
             "Result<ReplacedUpload> storeUpload(",
             "[[maybe_unused]] Result<ReplacedUpload> storeUpload("),
            ("src/visit/handler.cc",
             "  auto upload = storeUpload(input, *id);\n"
             "  if (!upload.ok()) return ErrorAnswer(upload.message());\n",
             "  Result<ReplacedUpload> upload = ReplacedUpload{};\n"),
            ("src/visit/handler.cc",
             "  auto pages = analyse(input, *visit, steps, merge);\n"
             "  if (!pages.ok()) return ErrorAnswer(pages.message());\n",
             "  auto pages = analyse(input, *visit, steps, merge);\n"
             "  if (!pages.ok()) return ErrorAnswer(pages.message());\n"
             "  upload = ReplaceUploadById(input, *id);\n"
             "  if (!upload.ok()) return ErrorAnswer(upload.message());\n"),
        ],
        [("tests/visit/visit_model_test", "VisitModelTest.*")],
    ),
    "weather-inside-lock": (
        "the weather is looked up under the visit's lock",
        [
            ("src/visit/handler.cc",
             "  // Outside the visit's lock: the weather service may take seconds to answer.\n"
             "  supplyBarometricPressure(input);\n",
             ""),
            ("src/visit/handler.cc",
             "  VisitLock lock(id->lower());\n  Merge merge;\n",
             "  VisitLock lock(id->lower());\n  supplyBarometricPressure(input);\n"
             "  Merge merge;\n"),
        ],
        [("tests/visit/visit_test", "WeatherLockTest.*")],
    ),
    "pages-before-the-limit": (
        "with an object store the document is checked against the limit after its pages are "
        "stored",
        [
            ("src/visit/handler.cc",
             "  if (KeepsDocumentWhenAnswered()) {\n"
             "    // The document as stored holds the report: checked before anything of it is "
             "stored.\n"
             "    if (std::optional<Answer> refused = takeDocument(*visit, *id, document, "
             "*upload)) {\n"
             "      return *refused;\n"
             "    }\n"
             "  }\n"
             "  if (Status s = StoreAt(StoreMoment::kReported, name, *visit, *pages); !s.ok()) {\n"
             "    return ErrorAnswer(s.message());\n"
             "  }\n",
             "  if (Status s = StoreAt(StoreMoment::kReported, name, *visit, *pages); !s.ok()) {\n"
             "    return ErrorAnswer(s.message());\n"
             "  }\n"
             "  if (KeepsDocumentWhenAnswered()) {\n"
             "    if (std::optional<Answer> refused = takeDocument(*visit, *id, document, "
             "*upload)) {\n"
             "      return *refused;\n"
             "    }\n"
             "  }\n"),
        ],
        [("tests/visit/visit_test", "VisitObjectStoreTest.AnItemTheReportTakesPastTheLimit*")],
    ),
    "refusal-keeps-upload": (
        "a refused item leaves the upload it stored",
        [("src/visit/handler.cc",
          "  if (Status s = RestoreUpload(upload); !s.ok()) {",
          "  if (Status s = Status(); !s.ok()) {")],
        [("tests/visit/visit_model_test", "VisitModelTest.*"),
         ("tests/visit/visit_test", "VisitObjectStoreTest.AnItemTheReportTakesPastTheLimit*")],
    ),
    "listing-per-lookup": (
        "the visits folder is listed at every lookup",
        [("src/visit/stored_names.cc",
          "      if (listed_) return Status();",
          "      if (false) return Status();")],
        [("tests/visit/visit_test", "EarlierNamesTest.*")],
    ),
    "upload-under-upper-case": (
        "an upload an earlier version stored in upper case goes on there whatever the case sent",
        [("src/visit/stored_names.cc",
          "  addOnce(names, id);\n  return names;\n",
          "  addOnce(names, id);\n  addOnce(names, id.inUpperCase());\n  return names;\n")],
        [("tests/visit/visit_persistence_test", "PersistenceTest.AnUploadGoesOn*")],
    ),
    "unreadable-earlier-passed-over": (
        "an earlier document that cannot be read is passed over and the visit goes on without it",
        [("src/visit/persistence.cc",
          "    if (!other.ok()) return other.error();",
          "    if (!other.ok()) continue;")],
        [("tests/visit/visit_test", "DamagedDocumentsTest.*")],
    ),
    "bare-decoding-error": (
        "an undecipherable stored document is answered with the decoder's bare error",
        [("src/visit/at_rest.cc",
          "  if (undecipherable != nullptr) *undecipherable = true;\n",
          "  if (undecipherable != nullptr) *undecipherable = true;\n"
          "  if (undecipherable != nullptr) return text.error();\n")],
        [("tests/visit/visit_test", "DamagedDocumentsTest.*"),
         ("tests/visit/visit_persistence_test", "PersistenceTest.AStoredVisitThatIsNotThatVisit*")],
    ),
    "other-key-is-not-json": (
        "a document enciphered with another key is said to be not JSON",
        [("src/visit/at_rest.cc",
          "  if (!encrypted()) return Error(fmt::format(\"stored visit {} is not JSON: {}\", path, "
          "detail));",
          "  if (encrypted() || !encrypted()) return Error(fmt::format(\"stored visit {} is not "
          "JSON: {}\", path, detail));")],
        [("tests/visit/visit_test", "DamagedDocumentsTest.*"),
         ("tests/visit/visit_persistence_test", "PersistenceTest.AStoredVisitThatIsNotThatVisit*")],
    ),
    "export-fails-for-one-visit": (
        "the export fails when the names of one visit cannot be read as one",
        [("src/visit/export.cc",
          "        if (text.ok()) {\n",
          "        if (!text.ok()) return text.error();\n        if (text.ok()) {\n")],
        [("tests/visit/visit_test", "DamagedDocumentsTest.TheExport*")],
    ),
    "export-fails-for-one-file": (
        "the export fails for a file it cannot read",
        [("src/visit/export.cc",
          "                                  \"\\\" cannot be read: \" + text.message());\n"
          "      return Status();\n",
          "                                  \"\\\" cannot be read: \" + text.message());\n"
          "      return text.error();\n")],
        [("tests/visit/visit_test", "DamagedDocumentsTest.TheExport*")],
    ),
    "reprocess-replaces-verification": (
        "a verification sent again in a reprocess replaces its copy",
        [("src/visit/handler.cc",
          "  if (input.IsReprocess) {\n    // A reprocess appends its verification",
          "  if ((false)) {\n    // A reprocess appends its verification")],
        [("tests/visit/visit_model_test", "VisitModelTest.ShrunkSequences")],
    ),
    "start-removes-live-temporaries": (
        "a start removes the temporaries of a service still running on the folder",
        [("src/storage/local_storage.cc",
          "    if (!alone.ok() || !*alone) return alone;",
          "    if (!alone.ok()) return alone;")],
        [("tests/storage/storage_test", "LocalStorageTest.AStartBesideALiveService*")],
    ),
    "host-paths-in-storage-errors": (
        "the local provider's errors carry the data folder's path",
        [("src/storage/local_storage.cc",
          "  if (path_.empty() || path_ == \".\") return e;",
          "  if (!path_.empty() || path_.empty()) return e;")],
        [("tests/storage/storage_test", "LocalStorageTest.FailuresNameNoPathOfTheHost"),
         ("tests/visit/visit_test", "HostPathsTest.*")],
    ),
    "host-paths-in-archive-errors": (
        "an archive's failures carry the path of its work folder",
        [("src/visit/zip_writer.cc",
          "  if (folder.empty() || folder == \".\") return error;",
          "  if (!folder.empty() || folder.empty()) return error;")],
        [("tests/visit/visit_test", "HostPathsTest.*")],
    ),
    "host-paths-in-browser-errors": (
        "a file browser that cannot be started is named by its path",
        [("src/visit/file_browser.cc",
          "  return slash == std::string::npos ? program : program.substr(slash + 1);",
          "  return slash == std::string::npos ? program : program;")],
        [("tests/visit/visit_test", "ExportTest.*")],
    ),
    "calibration-stack": (
        "a missing calibration record is logged with a stack",
        [("src/visit/handler.cc",
          "         calib::IsMissingCalibrationText(r.error);",
          "         calib::IsMissingCalibrationText(r.error) && false;")],
        [("tests/visit/visit_test", "VisitPipelineTest.ADeviceWithoutCalibration*")],
    ),
    "torn-writes": (
        "a file is replaced in place, not by a finished temporary",
        [("src/storage/local_storage.cc",
          "  std::string temp = TempFolder() + \"/\" + NewUuid();\n",
          "  (void)fs_->Remove(p->file);\n  std::string temp = p->file;\n")],
        [("tests/visit/visit_model_test", "VisitModelTest.APostKilledAtAnyStep*")],
    ),
}


def run(command, cwd, quiet=True):
    out = subprocess.DEVNULL if quiet else None
    return subprocess.run(command, cwd=cwd, stdout=out, stderr=out).returncode


def copy_tree(into):
    listed = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            cwd=ROOT, check=True, capture_output=True).stdout
    for name in filter(None, listed.decode().split("\0")):
        source = os.path.join(ROOT, name)
        if not os.path.isfile(source):
            continue  # deleted, not yet committed
        target = os.path.join(into, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(source, target)
    modules = os.path.join(ROOT, "tests", "peers", "node_modules")
    if os.path.isdir(modules):
        os.symlink(modules, os.path.join(into, "tests", "peers", "node_modules"))


def edit(tree, edits):
    for name, old, new in edits:
        path = os.path.join(tree, name)
        with open(path) as f:
            text = f.read()
        if text.count(old) != 1:
            raise SystemExit(f"{name}: the text to change is not there once:\n{old}")
        with open(path, "w") as f:
            f.write(text.replace(old, new))


def targets(tests):
    return sorted({os.path.basename(binary) for binary, _ in tests})


def tests_pass(tree, tests):
    if run(["cmake", "--build", "--preset", "ci", "--target", *targets(tests)], tree) != 0:
        return None  # did not build
    for binary, pattern in tests:
        command = ["timeout", "900", os.path.join(tree, "build", "ci", binary),
                   f"--gtest_filter={pattern}"]
        if run(command, os.path.join(tree, "build", "ci")) != 0:
            return False
    return True


def main(argv):
    if "--list" in argv:
        for name, (what, _, _) in MUTANTS.items():
            print(f"{name}: {what}")
        return 0
    chosen = argv or list(MUTANTS)
    unknown = [n for n in chosen if n not in MUTANTS]
    if unknown:
        raise SystemExit("no such mutant: " + ", ".join(unknown))
    tree = tempfile.mkdtemp(prefix="pyra-mutants-")
    try:
        copy_tree(tree)
        if run(["cmake", "--preset", "ci"], tree) != 0:
            raise SystemExit("the copy does not configure")
        every = sorted({t for n in chosen for t in MUTANTS[n][2]})
        if tests_pass(tree, every) is not True:
            raise SystemExit("the tests fail on the tree as it is: no mutant can be judged")
        survived = 0
        for name in chosen:
            what, edits, tests = MUTANTS[name]
            originals = {f: open(os.path.join(tree, f)).read() for f, _, _ in edits}
            edit(tree, edits)
            verdict = tests_pass(tree, tests)
            for f, text in originals.items():
                with open(os.path.join(tree, f), "w") as out:
                    out.write(text)
            if verdict is None:
                print(f"{name}: does not build", flush=True)
                survived += 1
            elif verdict:
                print(f"{name}: SURVIVED ({what})", flush=True)
                survived += 1
            else:
                print(f"{name}: killed ({what})", flush=True)
        return 1 if survived else 0
    finally:
        shutil.rmtree(tree, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
