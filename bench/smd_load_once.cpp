// One load of an SMD file (the doll's model unless FILE is given) by one
// reader, for counting instructions:
//   valgrind --tool=callgrind build/release/bench/smd_load_once KIND [FILE [MODEL]]
// with KIND one of ours, ours-exact, bare, assimp, assimp-join, none
// ("ours" reads as the tools do, compatibly; "none" reads the file only: the
// baseline to subtract). An animation FILE needs its MODEL: ours loads MODEL
// first (also for "none", so that the baseline holds it) and adds FILE;
// Assimp reads FILE alone, as it reads a skeleton-only file.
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
  const std::string file = argc > 2 ? argv[2] : QUILLO_ASSETS_DIR "/kelmar.smd";
  std::ifstream in(file, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  TGLActor actor;  // no material library: no bitmap is looked for
  TModelReadOptions options;
  options.Compatible = kind != "ours-exact";
  const bool animation = argc > 3;
  if (animation && (kind == "ours" || kind == "ours-exact" || kind == "none")) {
    std::ifstream modelFile(argv[3], std::ios::binary);
    std::ostringstream read;
    read << modelFile.rdbuf();
    const std::string model = read.str();
    TMemoryStream stream(model);
    actor.LoadModelStream("model.smd", stream, options);
  }
  if (kind == "ours" || kind == "ours-exact") {
    TMemoryStream stream(text);  // read in place, as the program's resources are
    if (animation)
      actor.AddModelStream("animation.smd", stream, options);
    else
      actor.LoadModelStream("model.smd", stream, options);
    std::printf("%d frames\n", actor.Skeleton.FrameList.Count());
    std::printf("%d vertices\n", actor.MeshObjects.Count() > 0 ? actor.MeshObjects.Items(0)->Vertices.Count() : 0);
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
    std::fprintf(stderr, "usage: smd_load_once ours|ours-exact|bare|assimp|assimp-join|none [FILE [MODEL]]\n");
    return 2;
  }
  return 0;
}
