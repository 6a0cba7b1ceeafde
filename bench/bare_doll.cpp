#include "bare_doll.h"

#include <GL/gl.h>

#include <map>
#include <tuple>

#include "model/face_groups.h"

namespace quillo::bench {

TBareDoll::TBareDoll(TGLActor& actor, TGLMaterialLibrary& library) : FActor(actor) {
  const TMeshObject& mesh = *actor.MeshObjects.Items(0);
  std::map<std::tuple<int, int, int>, std::uint32_t> corner;
  for (int g = 0; g < mesh.FaceGroups.Count(); ++g) {
    const auto& group = dynamic_cast<const TFGVertexNormalTexIndexList&>(*mesh.FaceGroups.Items(g));
    TGroup drawn{library.LibMaterialByName(group.MaterialName), {}};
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

void TBareDoll::Render(TRenderContextInfo& rci) {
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

}  // namespace quillo::bench
