// report_art DIR: writes the generated templates, the pictures and their tables into DIR
// (the data/render folder of the source tree). Run it after changing a template generator
// or a picture source, look at the pictures, and commit the output.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "art.h"

namespace {

std::string readFile(const std::string& dir, const std::string& name) {
  std::ifstream in(dir + "/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + dir + "/" + name);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DATA_RENDER_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  try {
    for (const auto& file : pyra::report_art::GeneratedTemplates()) {
      writeFile(dir + "/" + file.name, file.content);
    }
    const std::string pictures = dir + "/pictures";
    for (const auto& p : pyra::report_art::Pictures()) {
      const std::string svg = pyra::report_art::Fill(readFile(pictures, p.source), p.values);
      writeFile(pictures + "/" + p.png, pyra::report_art::RenderPng(svg, p.width, p.height));
    }
    writeFile(pictures + "/interpretation_images.json",
              pyra::report_art::InterpretationImagesJson(pictures, readFile));
    writeFile(pictures + "/summary_icons.json",
              pyra::report_art::SummaryIconsJson(pictures, readFile));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "report_art: %s\n", e.what());
    return 1;
  }
  return 0;
}
