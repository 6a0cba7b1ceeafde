// Writes the SMD layouts of the loading benchmark as files, for anyone to
// load or count instructions on:  smd_layout_files FOLDER [BYTES]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "smd_layouts.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: smd_layout_files FOLDER [BYTES]\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const std::size_t bytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 3u << 20;
  std::filesystem::create_directories(folder);
  for (std::size_t i = 0; i < quillo::bench::SMDLayouts().size(); ++i) {
    const std::filesystem::path file = folder / (std::string(quillo::bench::SMDLayouts()[i].Name) + ".smd");
    std::ofstream(file, std::ios::binary) << quillo::bench::MakeSMD(i, bytes);
    const std::string model = quillo::bench::ModelForAnimation(i);
    if (!model.empty()) std::ofstream(folder / "animation_model.smd", std::ios::binary) << model;
    std::printf("%s  %s\n", file.string().c_str(), quillo::bench::SMDLayouts()[i].What);
  }
  return 0;
}
