// One frame of the doll's view with OSMesa at the view's design size, with and
// without the doll, and the time our own drawing code takes for the doll.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <tuple>
#include <vector>

#include "app/doll_scene.h"
#include "bare_doll.h"
#include "model/face_groups.h"
#include "offscreen.h"
#include "platform/mesh_drawing.h"

#include <GL/gl.h>

namespace {

using namespace quillo;

struct TBenchView {
  TOffscreenContext Context{408, 377};
  TDollScene Scene;
  TGLWorldViewer Viewer;
  TBenchView() {
    TFigureStartOptions options;
    options.DollFolder = QUILLO_ASSETS_DIR;  // the doll's texture bitmaps
    Scene.StartUp(options);
    Viewer.SetWorld(&Scene.GLWorld1);
    Viewer.Camera = &Scene.GLCamera1;
    Viewer.Render(408, 377);  // textures uploaded before timing
  }
};

// Renders whole frames of the view's size, counting frames per second.
void RenderFrames(benchmark::State& state, TBenchView& view) {
  for (auto _ : state) {
    view.Viewer.Render(408, 377);
    benchmark::DoNotOptimize(view.Context.Pixels().data());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RenderDollFrame(benchmark::State& state) {
  TBenchView view;
  RenderFrames(state, view);
}
BENCHMARK(BM_RenderDollFrame)->Unit(benchmark::kMillisecond);

void BM_RenderFrameWithoutDoll(benchmark::State& state) {
  TBenchView view;
  view.Scene.Actor1.MeshObjects.Items(0)->Visible = false;
  RenderFrames(state, view);
}
BENCHMARK(BM_RenderFrameWithoutDoll)->Unit(benchmark::kMillisecond);

void BM_BareVertexArrayDoll(benchmark::State& state) {
  TBenchView view;
  bench::TBareDoll bare(view.Scene.Actor1, view.Scene.GLMaterialLibrary1);
  view.Scene.Actor1.MeshObjects.Items(0)->Visible = false;
  view.Scene.GLWorld1.AddObject(bare);
  RenderFrames(state, view);
  view.Scene.GLWorld1.RemoveObject(bare);
}
BENCHMARK(BM_BareVertexArrayDoll)->Unit(benchmark::kMillisecond);

// Our drawing of the doll's mesh compiled into a display list that is never
// replayed: the cost of walking the face groups and issuing the calls.
void BM_DrawDollCalls(benchmark::State& state) {
  TBenchView view;
  TGLStateCache cache;
  TGLTextureMaterialPasses passes;
  TRenderContextInfo rci;
  rci.StateCache = &cache;
  rci.MaterialPasses = &passes;
  rci.ActiveMaterialLibrary = &view.Scene.GLMaterialLibrary1;
  view.Scene.Actor1.BindMaterials();
  const GLuint list = glGenLists(1);
  for (auto _ : state) {
    glNewList(list, GL_COMPILE);
    DrawMeshObjectList(view.Scene.Actor1.MeshObjects, rci);
    glEndList();
  }
  glDeleteLists(list, 1);
}
BENCHMARK(BM_DrawDollCalls)->Unit(benchmark::kMicrosecond);

}  // namespace
