#pragma once

// One copy of each report face's data for the whole process.
//
// Pango shapes text with a HarfBuzz face that each of its font maps makes of its own, from
// the face's file mapped anew (hb_blob_create_from_file, then hb_face_create). A server
// thread has a font map per report family, so every face file was mapped twice per thread,
// and once more by FreeType: each mapping counts the pages it has read in the resident
// memory again (a name in a rare script reads a good part of a CJK range face), and each
// HarfBuzz face keeps its own tables and lookup caches. This file defines both functions
// for the process: for a face file that the report families opened (ShareFaceData), the one
// blob over FreeType's mapping and one HarfBuzz face per face index, shared by every font map
// (HarfBuzz faces are safe to use from several threads); for any other file, HarfBuzz's own.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <string>

namespace pyra::render {

// Makes `face`'s file shared: every font map reads it through `face`'s memory from now on.
// `face` stays open for the life of the process.
void ShareFaceData(const std::string& file, FT_Face face);

// The mappings of face files that HarfBuzz asked for and got shared, and the HarfBuzz faces
// handed out shared (for tests).
struct SharedFaceCounts {
  size_t blobs = 0;
  size_t faces = 0;
};
SharedFaceCounts SharedFaceData();

}  // namespace pyra::render
