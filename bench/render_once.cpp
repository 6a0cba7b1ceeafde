// Frames of the doll's view rendered with OSMesa, for counting instructions:
//   valgrind --tool=callgrind build/release/bench/render_once KIND [FRAMES]
// KIND: doll (the viewer's drawing), bare (the floor: bare_doll.h), none (the
// frame without the doll). One frame is drawn before counting starts matter
// (textures uploaded); subtract a run of 1 frame from a run of N + 1 to get N.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/doll_scene.h"
#include "bare_doll.h"
#include "offscreen.h"

int main(int argc, char** argv) {
  using namespace quillo;
  const std::string kind = argc > 1 ? argv[1] : "";
  const int frames = argc > 2 ? std::atoi(argv[2]) : 1;
  if (kind != "doll" && kind != "bare" && kind != "none") {
    std::fprintf(stderr, "usage: render_once doll|bare|none [FRAMES]\n");
    return 2;
  }
  TOffscreenContext context{408, 377};
  TDollScene scene;
  TFigureStartOptions options;
  options.DollFolder = QUILLO_ASSETS_DIR;
  scene.StartUp(options);
  TGLWorldViewer viewer;
  viewer.SetWorld(&scene.GLWorld1);
  viewer.Camera = &scene.GLCamera1;
  bench::TBareDoll bare(scene.Actor1, scene.GLMaterialLibrary1);
  if (kind != "doll") scene.Actor1.MeshObjects.Items(0)->Visible = false;
  if (kind == "bare") scene.GLWorld1.AddObject(bare);
  for (int f = 0; f < frames; ++f) viewer.Render(408, 377);
  std::printf("%d frames, first pixel %d\n", frames, context.Pixels()[0]);
  if (kind == "bare") scene.GLWorld1.RemoveObject(bare);
  viewer.ReleaseGLHandles();
  return 0;
}
