// One frame of the doll's view with OSMesa at the view's design size, with and
// without the doll, and the time our own drawing code takes for the doll.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <tuple>
#include <vector>

#include "app/doll_scene.h"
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
    TModelReadOptions options;
    options.Folder = QUILLO_ASSETS_DIR;  // the doll's texture bitmaps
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

// The floor of drawing the doll: the same posed triangles with the same
// pictures, from vertex arrays made once (distinct corners, indexed), one
// call per face group, drawn where the actor is; the actor's own mesh is
// hidden. A frame of this costs what any way of drawing the doll must.
class TBareDoll : public TGLDrawnObject {
 public:
  TBareDoll(TGLActor& actor, TGLMaterialLibrary& library) : FActor(actor), FLibrary(library) {
    const TMeshObject& mesh = *actor.MeshObjects.Items(0);
    std::map<std::tuple<int, int, int>, std::uint32_t> corner;
    for (int g = 0; g < mesh.FaceGroups.Count(); ++g) {
      const auto& group = dynamic_cast<const TFGVertexNormalTexIndexList&>(*mesh.FaceGroups.Items(g));
      TGroup drawn{FLibrary.LibMaterialByName(group.MaterialName), {}};
      for (int k = 0; k < group.VertexIndices.Count(); ++k) {
        const int v = group.VertexIndices[k];
        const int n = group.NormalIndices.Count() > 0 ? group.NormalIndices[k] : v;
        const int t = group.TexCoordIndices.Count() > 0 ? group.TexCoordIndices[k] : v;
        const auto [at, added] = corner.emplace(std::tuple{v, n, t}, static_cast<std::uint32_t>(FPositions.size()));
        if (added) {
          FPositions.push_back(mesh.Vertices[v]);
          FNormals.push_back(mesh.Normals[n]);
          FTexCoords.push_back({mesh.TexCoords[t].x, mesh.TexCoords[t].y});
        }
        drawn.Indices.push_back(at->second);
      }
      FGroups.push_back(std::move(drawn));
    }
  }
  void Render(TRenderContextInfo& rci) override {
    const TMatrix place = FActor.AbsoluteMatrix();
    glMultMatrixf(&place.m[0][0]);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, FPositions.data());
    glNormalPointer(GL_FLOAT, 0, FNormals.data());
    glTexCoordPointer(2, GL_FLOAT, 0, FTexCoords.data());
    for (const TGroup& group : FGroups) {
      if (group.Material != nullptr) rci.MaterialPasses->BeginPass(*group.Material, rci);
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(group.Indices.size()), GL_UNSIGNED_INT, group.Indices.data());
      if (group.Material != nullptr) rci.MaterialPasses->EndPass(*group.Material, rci);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (rci.StateCache != nullptr) rci.StateCache->ResetAfterDraw();
  }

 private:
  struct TGroup {
    TGLLibMaterial* Material;
    std::vector<std::uint32_t> Indices;
  };
  TGLActor& FActor;
  TGLMaterialLibrary& FLibrary;
  std::vector<TAffineVector> FPositions, FNormals;
  std::vector<TTexPoint> FTexCoords;
  std::vector<TGroup> FGroups;
};

void BM_BareVertexArrayDoll(benchmark::State& state) {
  TBenchView view;
  TBareDoll bare(view.Scene.Actor1, view.Scene.GLMaterialLibrary1);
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
