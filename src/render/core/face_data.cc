#include "render/core/face_data.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <hb.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <utility>

namespace pyra::render {

namespace {

struct sharedFile {
  FT_Face face = nullptr;
  hb_blob_t* blob = nullptr;                // made at the first request; never freed
  std::map<unsigned, hb_face_t*> hb_faces;  // by face index; never freed
};

// Taken with nothing of HarfBuzz's, pango's or FreeType's held, and nothing under it calls
// back into pango.
std::mutex& sharedMutex() {
  static auto* m = new std::mutex();
  return *m;
}

struct registry {
  std::map<std::string, sharedFile> files;
  std::map<const hb_blob_t*, sharedFile*> by_blob;
  SharedFaceCounts counts;
};

registry& shared() {
  static auto* r = new registry();  // never freed: font maps hold its blobs and faces
  return *r;
}

// A read-only mapping of `file` as a blob, for a face whose FreeType stream is not in memory.
hb_blob_t* mappedBlob(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  void* data = MAP_FAILED;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    data = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  }
  ::close(fd);
  if (data == MAP_FAILED) return nullptr;
  // The blob is never freed, nor is the mapping.
  return hb_blob_create(static_cast<const char*>(data), static_cast<unsigned>(st.st_size),
                        HB_MEMORY_MODE_READONLY, nullptr, nullptr);
}

hb_blob_t* blobOf(const std::string& file, sharedFile& f) {
  if (f.blob) return f.blob;
  const FT_Stream stream = f.face->stream;
  hb_blob_t* blob = nullptr;
  if (stream && stream->base && stream->size > 0) {
    // FreeType's own mapping of the file, open as long as the face, which is never closed.
    blob = hb_blob_create(reinterpret_cast<const char*>(stream->base),
                          static_cast<unsigned>(stream->size), HB_MEMORY_MODE_READONLY, nullptr,
                          nullptr);
  } else {
    blob = mappedBlob(file);
  }
  if (!blob || blob == hb_blob_get_empty()) return nullptr;
  hb_blob_make_immutable(blob);
  f.blob = blob;
  shared().by_blob[blob] = &f;
  return blob;
}

template <class Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void ShareFaceData(const std::string& file, FT_Face face) {
  if (!face) return;
  std::lock_guard<std::mutex> lock(sharedMutex());
  auto [it, added] = shared().files.try_emplace(file);
  if (added) it->second.face = face;
}

SharedFaceCounts SharedFaceData() {
  std::lock_guard<std::mutex> lock(sharedMutex());
  return shared().counts;
}

}  // namespace pyra::render

// The two HarfBuzz functions that pango's font maps make their faces with; calls from the
// libraries reach these definitions of the program first.
extern "C" hb_blob_t* hb_blob_create_from_file(const char* file_name) {
  using namespace pyra::render;
  if (file_name) {
    std::lock_guard<std::mutex> lock(sharedMutex());
    auto it = shared().files.find(file_name);
    if (it != shared().files.end()) {
      if (hb_blob_t* blob = blobOf(it->first, it->second)) {
        ++shared().counts.blobs;
        return hb_blob_reference(blob);
      }
    }
  }
  static const auto real = next<hb_blob_t* (*)(const char*)>("hb_blob_create_from_file");
  return real ? real(file_name) : hb_blob_get_empty();
}

extern "C" hb_face_t* hb_face_create(hb_blob_t* blob, unsigned int index) {
  using namespace pyra::render;
  static const auto real = next<hb_face_t* (*)(hb_blob_t*, unsigned int)>("hb_face_create");
  if (blob) {
    std::unique_lock<std::mutex> lock(sharedMutex());
    auto it = shared().by_blob.find(blob);
    if (it != shared().by_blob.end()) {
      sharedFile& f = *it->second;
      auto face = f.hb_faces.find(index);
      if (face == f.hb_faces.end() && real) {
        hb_face_t* made = real(blob, index);
        hb_face_make_immutable(made);
        face = f.hb_faces.emplace(index, made).first;
      }
      if (face != f.hb_faces.end()) {
        ++shared().counts.faces;
        return hb_face_reference(face->second);
      }
    }
  }
  return real ? real(blob, index) : hb_face_get_empty();
}
