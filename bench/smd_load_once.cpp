// One load of the doll's model by one reader, for counting instructions:
//   valgrind --tool=callgrind build/release/bench/smd_load_once ours|bare|assimp|assimp-join|none
// ("none" reads the file only: the baseline to subtract).
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "base/memory_stream.h"
#include "formats/smd_text.h"
#include "model/actor.h"

int main(int argc, char** argv) {
  using namespace quillo;
  const std::string kind = argc > 1 ? argv[1] : "";
  const std::string file = QUILLO_ASSETS_DIR "/kelmar.smd";
  std::ifstream in(file, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  if (kind == "ours") {
    TGLActor actor;              // no material library: no bitmap is looked for
    TMemoryStream stream(text);  // read in place, as the program's resources are
    actor.LoadModelStream("kelmar.smd", stream);
    std::printf("%d vertices\n", actor.MeshObjects.Items(0)->Vertices.Count());
  } else if (kind == "bare") {
    TMemoryStream stream(text);
    const TStreamText held(stream);
    TFieldSplitter fields;
    double sum = 0;
    for (TLineCursor lines(held.Text()); !lines.AtEnd(); lines.Next()) {
      fields.Split(lines.Line());
      for (int f = 0; f < fields.Count(); ++f) sum += static_cast<double>(ParseFloatField(fields.Field(f)));
    }
    std::printf("%g\n", sum);
  } else if (kind == "assimp" || kind == "assimp-join") {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(file, kind == "assimp" ? 0u : aiProcess_JoinIdenticalVertices);
    std::printf("%u meshes\n", scene != nullptr ? scene->mNumMeshes : 0u);
  } else if (kind != "none") {
    std::fprintf(stderr, "usage: smd_load_once ours|bare|assimp|assimp-join|none\n");
    return 2;
  }
  return 0;
}
