// Writes the route target's seeds into a folder, one file per seed:
//
//   route_seeds <folder>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fuzz/route_seeds.h"

// Ends with 2 for a wrong argument count, 1 at the first seed that cannot be written and 0
// otherwise; seeds written before a failure stay in the folder.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: route_seeds <folder>\n");
    return 2;
  }
  std::filesystem::path folder(argv[1]);
  std::filesystem::create_directories(folder);
  size_t total = 0;
  for (const auto& [name, bytes] : pyra::fuzz::RouteSeeds()) {
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream failed through the write, so this one test covers both.
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
      return 1;
    }
    std::printf("%8zu  %s\n", bytes.size(), name.c_str());
    total += bytes.size();
  }
  std::printf("%8zu  in all\n", total);
  return 0;
}
