#include "platform/mesh_drawing.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include "base/exceptions.h"
#include "model/actor.h"
#include "model/material_library.h"
#include "platform/gl_support.h"

namespace quillo {

namespace {

int gRenderGroupCounter = 1;

void BeginPass(TGLLibMaterial& material, TRenderContextInfo& rci) {
  if (rci.MaterialPasses != nullptr) rci.MaterialPasses->BeginPass(material, rci);
}
bool EndPass(TGLLibMaterial& material, TRenderContextInfo& rci) {
  return rci.MaterialPasses != nullptr && rci.MaterialPasses->EndPass(material, rci);
}

GLenum ImmediatePrimitive(TFaceGroupPrimitive primitive) {
  switch (primitive) {
    case fgpTriangles:
    case fgpSeparateTriangles: return GL_TRIANGLES;
    case fgpTriangleStrip: return GL_TRIANGLE_STRIP;
    case fgpTriangleFan: return GL_TRIANGLE_FAN;
    case fgpQuads: break;
  }
  QUILLO_ASSERT_FAIL();
}

// The skeleton overlay in OpenGL: white by default, points at the bones'
// origins, lines to their parents.
class TGLBoneOverlay : public TBoneOverlaySink {
 public:
  void BeginOverlay() override {
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glColor3f(1, 1, 1);
  }
  void EndOverlay() override { glPopAttrib(); }
  void BonePoint(const TAffineVector& origin, std::uint32_t color) override {
    glPointSize(5.0f);
    glBegin(GL_POINTS);
    glColor4f(static_cast<float>(color & 0xFF) / 255, static_cast<float>((color >> 8) & 0xFF) / 255,
              static_cast<float>((color >> 16) & 0xFF) / 255, static_cast<float>(color >> 24) / 255);
    glVertex3fv(&origin.x);
    glEnd();
    glPointSize(1.0f);
  }
  void BoneLine(const TAffineVector& from, const TAffineVector& to) override {
    glBegin(GL_LINES);
    glVertex3fv(&from.x);
    glVertex3fv(&to.x);
    glEnd();
  }
};

void DrawFaceGroupsInRuns(TMeshObject& mesh, TRenderContextInfo& rci) {
  TFaceGroups& groups = mesh.FaceGroups;
  const int n = groups.Count();
  int i = 0;
  while (i < n) {
    TGLLibMaterial* material = groups.Items(i)->MaterialCache;
    if (material == nullptr) {
      DrawFaceGroup(*groups.Items(i), rci);
      ++i;
      continue;
    }
    BeginPass(*material, rci);
    int next;
    do {
      next = i;
      while (next < n && groups.Items(next)->MaterialCache == material) DrawFaceGroup(*groups.Items(next++), rci);
    } while (EndPass(*material, rci));
    i = next;
  }
}

void DrawFaceGroupsGrouped(TMeshObject& mesh, TRenderContextInfo& rci) {
  TFaceGroups& groups = mesh.FaceGroups;
  const int mark = NextRenderGroupId();
  for (int i = 0; i < groups.Count(); ++i) {
    if (groups.Items(i)->RenderGroupId == mark) continue;
    TGLLibMaterial* material = groups.Items(i)->MaterialCache;
    if (material != nullptr) BeginPass(*material, rci);
    for (;;) {
      for (int k = i; k < groups.Count(); ++k) {
        TFaceGroup& group = *groups.Items(k);
        if (group.RenderGroupId == mark || group.MaterialCache != material) continue;
        group.RenderGroupId = mark;
        DrawFaceGroup(group, rci);
      }
      if (material == nullptr || !EndPass(*material, rci)) break;
    }
  }
}

void SendImmediate(TMeshObject& mesh, GLenum primitive) {
  const bool normals = mesh.Normals.Count() == mesh.Vertices.Count();
  const bool texCoords = mesh.TexCoords.Count() == mesh.Vertices.Count();
  const bool colors = mesh.Colors.Count() == mesh.Vertices.Count();
  glBegin(primitive);
  for (int i = 0; i < mesh.Vertices.Count(); ++i) {
    if (normals) glNormal3fv(&mesh.Normals[i].x);
    if (texCoords) XOpenGL::TexCoord2fv(&mesh.TexCoords[i].x);
    if (colors) glColor4fv(&mesh.Colors[i].x);
    glVertex3fv(&mesh.Vertices[i].x);
  }
  glEnd();
}

}  // namespace

int NextRenderGroupId() { return gRenderGroupCounter++; }

void DrawMeshObjectList(TMeshObjectList& list, TRenderContextInfo& rci) {
  for (int i = 0; i < list.Count(); ++i)
    if (list.Items(i)->Visible) DrawMeshObject(*list.Items(i), rci);
}

void DrawMeshObject(TMeshObject& mesh, TRenderContextInfo& rci) {
  mesh.ArraysBound = false;
  const bool withColors = mesh.Vertices.Count() == mesh.Colors.Count();
  if (withColors) {
    glPushAttrib(GL_ENABLE_BIT);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    if (rci.StateCache != nullptr) rci.StateCache->ResetMaterialColors();
  }
  switch (mesh.Primitive) {
    case mopTriangles:
    case mopTriangleStrip:
      if (mesh.Vertices.Count() > 0) {
        BindArrays(mesh, rci, false);
        SendImmediate(mesh, mesh.Primitive == mopTriangles ? GL_TRIANGLES : GL_TRIANGLE_STRIP);
      }
      break;
    case mopFaceGroups:
      if (rci.ActiveMaterialLibrary != nullptr) {
        if ((mesh.DrawOptions & modGroupByMaterial) != 0)
          DrawFaceGroupsGrouped(mesh, rci);
        else
          DrawFaceGroupsInRuns(mesh, rci);
        if (rci.StateCache != nullptr) {
          const bool culling = rci.StateCache->IsEnabled(GL_CULL_FACE);
          if (culling && !rci.FaceCulling) rci.StateCache->Disable(GL_CULL_FACE);
          if (!culling && rci.FaceCulling) rci.StateCache->Enable(GL_CULL_FACE);
        }
      } else {
        for (int i = 0; i < mesh.FaceGroups.Count(); ++i) DrawFaceGroup(*mesh.FaceGroups.Items(i), rci);
      }
      break;
    default: QUILLO_ASSERT_FAIL();
  }
  if (withColors) glPopAttrib();
  UnbindArrays(mesh, rci);
}

void BindArrays(TMeshObject& mesh, TRenderContextInfo& rci, bool force) {
  if (!force && mesh.ArraysBound) return;
  if (mesh.Vertices.Count() > 0) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, mesh.Vertices.List());
  } else {
    glDisableClientState(GL_VERTEX_ARRAY);
  }
  if (rci.SkipMaterials) {
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    XOpenGL::DisableTexCoordArray();
  } else {
    if (mesh.Normals.Count() > 0) {
      glEnableClientState(GL_NORMAL_ARRAY);
      glNormalPointer(GL_FLOAT, 0, mesh.Normals.List());
    } else {
      glDisableClientState(GL_NORMAL_ARRAY);
    }
    if (mesh.Colors.Count() > 0) {
      glEnableClientState(GL_COLOR_ARRAY);
      glColorPointer(4, GL_FLOAT, 0, mesh.Colors.List());
    } else {
      glDisableClientState(GL_COLOR_ARRAY);
    }
    if (mesh.TexCoords.Count() > 0) {
      XOpenGL::EnableTexCoordArray();
      XOpenGL::TexCoordPointer(2, static_cast<int>(sizeof(TAffineVector)), mesh.TexCoords.List());
    } else {
      XOpenGL::DisableTexCoordArray();
    }
    if (Extensions().ARB_multitexture && mesh.LightmapTexCoords.Count() > 0) {
      glClientActiveTextureARB(GL_TEXTURE1_ARB);
      glTexCoordPointer(2, GL_FLOAT, static_cast<GLsizei>(sizeof(TTexPoint)), mesh.LightmapTexCoords.List());
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glClientActiveTextureARB(GL_TEXTURE0_ARB);
    }
  }
  if (Extensions().EXT_compiled_vertex_array && mesh.LightmapTexCoords.Count() == 0)
    glLockArraysEXT(0, mesh.Vertices.Count());
  mesh.LastLightmapIndex = -1;
  mesh.ArraysBound = true;
  mesh.LightmapUnitEnabled = false;
}

void UnbindArrays(TMeshObject& mesh, TRenderContextInfo& rci) {
  if (!mesh.ArraysBound) return;
  DisableLightmapUnit(mesh);
  if (Extensions().EXT_compiled_vertex_array && mesh.LightmapTexCoords.Count() == 0) glUnlockArraysEXT();
  if (mesh.Vertices.Count() > 0) glDisableClientState(GL_VERTEX_ARRAY);
  if (!rci.SkipMaterials) {
    if (mesh.Normals.Count() > 0) glDisableClientState(GL_NORMAL_ARRAY);
    if (mesh.Colors.Count() > 0) glDisableClientState(GL_COLOR_ARRAY);
    if (mesh.TexCoords.Count() > 0) XOpenGL::DisableTexCoordArray();
    if (Extensions().ARB_multitexture && mesh.LightmapTexCoords.Count() > 0) {
      glClientActiveTextureARB(GL_TEXTURE1_ARB);
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
      glClientActiveTextureARB(GL_TEXTURE0_ARB);
    }
  }
  mesh.ArraysBound = false;
}

void EnableLightmapUnit(TMeshObject& mesh, TRenderContextInfo& rci) {
  if (!Extensions().ARB_multitexture || rci.SkipMaterials) return;
  QUILLO_ASSERT(mesh.ArraysBound);
  if (mesh.LightmapUnitEnabled) return;
  glActiveTextureARB(GL_TEXTURE1_ARB);
  glEnable(GL_TEXTURE_2D);
  glActiveTextureARB(GL_TEXTURE0_ARB);
  mesh.LightmapUnitEnabled = true;
}

void DisableLightmapUnit(TMeshObject& mesh) {
  if (!Extensions().ARB_multitexture || !mesh.LightmapUnitEnabled) return;
  glActiveTextureARB(GL_TEXTURE1_ARB);
  glDisable(GL_TEXTURE_2D);
  glActiveTextureARB(GL_TEXTURE0_ARB);
  mesh.LightmapUnitEnabled = false;
}

void BindLightmapTexture(TGLTexture& texture, TRenderContextInfo& rci) {
  if (!Extensions().ARB_multitexture) return;
  glActiveTextureARB(GL_TEXTURE1_ARB);
  if (rci.StateCache != nullptr) {
    glActiveTextureARB(GL_TEXTURE0_ARB);
    rci.StateCache->BindTexture(1, texture.Handle);
    glActiveTextureARB(GL_TEXTURE1_ARB);
  } else {
    glBindTexture(GL_TEXTURE_2D, texture.Handle);
  }
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glActiveTextureARB(GL_TEXTURE0_ARB);
}

void ApplyLightmap(TFGVertexIndexList& group, TRenderContextInfo& rci) {
  if (!Extensions().ARB_multitexture || rci.SkipMaterials || rci.ActiveLightmapLibrary == nullptr) return;
  TMeshObject* mesh = group.OwnerMeshObject();
  if (mesh == nullptr || mesh->LastLightmapIndex == group.LightmapIndex) return;
  mesh->LastLightmapIndex = group.LightmapIndex;
  if (group.LightmapIndex < 0) {
    DisableLightmapUnit(*mesh);
    return;
  }
  QUILLO_ASSERT(group.LightmapIndex < rci.ActiveLightmapLibrary->Count());
  BindLightmapTexture(rci.ActiveLightmapLibrary->Materials(group.LightmapIndex).Texture, rci);
  EnableLightmapUnit(*mesh, rci);
}

void DrawFaceGroup(TFaceGroup& face, TRenderContextInfo& rci) {
  TMeshObject* mesh = face.OwnerMeshObject();
  if (mesh == nullptr) return;
  if (auto* corners = dynamic_cast<TFGVertexNormalTexIndexList*>(&face)) {
    const TIntegerList& vertices = corners->VertexIndices;
    const TIntegerList& normalList = corners->NormalIndices;
    const TIntegerList& texList = corners->TexCoordIndices;
    QUILLO_ASSERT(texList.Count() == 0 || texList.Count() >= vertices.Count());
    QUILLO_ASSERT(normalList.Count() == 0 || normalList.Count() >= vertices.Count());
    const GLenum primitive = ImmediatePrimitive(corners->Primitive);
    const TIntegerList& normals = normalList.Count() > 0 ? normalList : vertices;
    const TIntegerList& texCoords = texList.Count() > 0 ? texList : vertices;
    const TAffineVector* v = mesh->Vertices.List();
    const TAffineVector* n = mesh->Normals.List();
    const TAffineVector* t = mesh->TexCoords.List();
    const int vertexCount = mesh->Vertices.Count(), normalCount = mesh->Normals.Count();
    const int texCount = mesh->TexCoords.Count();
    // Indices are checked once here, not per call below: a corner outside its
    // lists is a malformed model and is reported, never read.
    for (int k = 0; k < vertices.Count(); ++k)
      if (static_cast<unsigned>(vertices[k]) >= static_cast<unsigned>(vertexCount) ||
          static_cast<unsigned>(normals[k]) >= static_cast<unsigned>(normalCount) ||
          (texCount > 0 && static_cast<unsigned>(texCoords[k]) >= static_cast<unsigned>(texCount)))
        throw Exception(Format("Face group corner %d is outside its mesh object's lists", k));
    glBegin(primitive);
    if (texCount > 0) {
      for (int k = 0; k < vertices.Count(); ++k) {
        glNormal3fv(&n[normals[k]].x);
        XOpenGL::TexCoord2fv(&t[texCoords[k]].x);
        glVertex3fv(&v[vertices[k]].x);
      }
    } else {
      for (int k = 0; k < vertices.Count(); ++k) {
        glNormal3fv(&n[normals[k]].x);
        glVertex3fv(&v[vertices[k]].x);
      }
    }
    glEnd();
    return;
  }
  if (auto* own = dynamic_cast<TFGIndexTexCoordList*>(&face)) {
    QUILLO_ASSERT(own->VertexIndices.Count() == own->TexCoords.Count());
    const GLenum primitive = ImmediatePrimitive(own->Primitive);
    const bool colors = mesh->Vertices.Count() == mesh->Colors.Count();
    const bool normals = mesh->Normals.Count() == mesh->Vertices.Count();
    for (int k = 0; k < own->VertexIndices.Count(); ++k)
      if (static_cast<unsigned>(own->VertexIndices[k]) >= static_cast<unsigned>(mesh->Vertices.Count()))
        throw Exception(Format("Face group corner %d is outside its mesh object's lists", k));
    glBegin(primitive);
    for (int k = 0; k < own->VertexIndices.Count(); ++k) {
      const int v = own->VertexIndices[k];
      XOpenGL::TexCoord2fv(&own->TexCoords[k].x);
      if (colors) glColor4fv(&mesh->Colors[v].x);
      if (normals) glNormal3fv(&mesh->Normals[v].x);
      glVertex3fv(&mesh->Vertices[v].x);
    }
    glEnd();
    return;
  }
  if (auto* indexed = dynamic_cast<TFGVertexIndexList*>(&face)) {
    if (indexed->VertexIndices.Count() == 0) return;
    static const GLenum primitives[] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLES, GL_TRIANGLE_FAN, GL_QUADS};
    if (indexed->Primitive > fgpQuads) return;  // never made: not drawn
    for (int k = 0; k < indexed->VertexIndices.Count(); ++k)
      if (static_cast<unsigned>(indexed->VertexIndices[k]) >= static_cast<unsigned>(mesh->Vertices.Count()))
        throw Exception(Format("Face group corner %d is outside its mesh object's lists", k));
    BindArrays(*mesh, rci, false);
    ApplyLightmap(*indexed, rci);
    glDrawElements(primitives[indexed->Primitive], indexed->VertexIndices.Count(), GL_UNSIGNED_INT,
                   indexed->VertexIndices.List());
    return;
  }
  throw EAbstractError("Abstract Error: TFaceGroup.Draw");
}

void DrawBaseMesh(TGLBaseMesh& mesh, TRenderContextInfo& rci) {
  auto* actor = dynamic_cast<TGLActor*>(&mesh);
  if (actor != nullptr) actor->ApplyFramePose();
  DrawMeshObjectList(mesh.MeshObjects, rci);
  if (actor != nullptr && actor->OverlaySkeleton) {
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_DEPTH_TEST);
    TGLBoneOverlay overlay;
    actor->Skeleton.RootBoneList.DrawBones(overlay);
    glPopAttrib();
  }
}

void RenderBaseMesh(TGLBaseMesh& mesh, TRenderContextInfo& rci) {
  const bool direct = (mesh.ObjectStyle & osDirectDraw) != 0 || rci.ForceDirectDraw;
  const auto drawOnce = [&] {
    if (direct) {
      DrawBaseMesh(mesh, rci);
      return;
    }
    if (!mesh.ListValid() || mesh.DisplayList == 0) {
      if (mesh.DisplayList == 0) mesh.DisplayList = glGenLists(1);
      glNewList(mesh.DisplayList, GL_COMPILE);
      DrawBaseMesh(mesh, rci);
      glEndList();
      mesh.MarkListValid();
    }
    glCallList(mesh.DisplayList);
  };
  switch (mesh.NormalsOrientation()) {
    case mnoDefault: break;
    case mnoInvert:
      if (rci.StateCache != nullptr) rci.StateCache->InvertFrontFace();
      break;
    default: QUILLO_ASSERT_FAIL();
  }
  if (rci.SkipMaterials) {
    drawOnce();
  } else {
    if (mesh.UseMeshMaterials() && mesh.MaterialLibrary() != nullptr) {
      rci.ActiveMaterialLibrary = mesh.MaterialLibrary();
      if (!mesh.MaterialsBound()) mesh.BindMaterials();
    } else {
      rci.ActiveMaterialLibrary = nullptr;
    }
    rci.ActiveLightmapLibrary = mesh.LightmapLibrary();
    // The object's own material is the default one: a single pass.
    drawOnce();
    rci.ActiveMaterialLibrary = nullptr;
  }
  if (mesh.NormalsOrientation() != mnoDefault && rci.StateCache != nullptr) rci.StateCache->InvertFrontFace();
  if ((mesh.ObjectStyle & osResetStateAfterDraw) != 0 && rci.StateCache != nullptr) rci.StateCache->ResetAfterDraw();
}

void ReleaseBaseMeshHandles(TGLBaseMesh& mesh) {
  if (mesh.DisplayList != 0) {
    glDeleteLists(mesh.DisplayList, 1);
    mesh.DisplayList = 0;
  }
  for (TGLMaterialLibrary* library : {mesh.MaterialLibrary(), mesh.LightmapLibrary()})
    if (library != nullptr)
      for (int i = 0; i < library->Count(); ++i) ReleaseTexture(library->Materials(i));
}

}  // namespace quillo
