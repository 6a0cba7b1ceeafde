/*
 * Draws base meshes through OpenGL. RenderBaseMesh sets the winding and the active libraries, then
 * runs DrawBaseMesh directly or through a display list; that walks the visible mesh objects, and
 * DrawMeshObject sends each group of the object's plan to DrawGroup. The object's own arrays and
 * the stream's arrays use the same OpenGL client arrays, so the plan's ArraysBound and StreamBound
 * flags record which set is in place, and one is released before the other is bound. Code that
 * binds, locks or enables something relies on its counterpart running later under the same
 * conditions.
 */
#include "platform/mesh_drawing.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include "base/exceptions.h"
#include "model/actor.h"
#include "model/material_library.h"
#include "platform/gl_support.h"
#include "platform/mesh_draw_plan.h"

namespace quillo {

namespace {

void BeginPass(TGLLibMaterial& material, TRenderContextInfo& rci) {
  if (rci.MaterialPasses != nullptr) rci.MaterialPasses->BeginPass(material, rci);
}
// Without MaterialPasses the answer is false, so the callers' pass loops end after one round.
bool EndPass(TGLLibMaterial& material, TRenderContextInfo& rci) {
  return rci.MaterialPasses != nullptr && rci.MaterialPasses->EndPass(material, rci);
}

GLenum ElementPrimitive(TFaceGroupPrimitive primitive) {
  switch (primitive) {
    case fgpTriangles:
    case fgpSeparateTriangles: return GL_TRIANGLES;
    case fgpTriangleStrip: return GL_TRIANGLE_STRIP;
    case fgpTriangleFan: return GL_TRIANGLE_FAN;
    case fgpQuads: return GL_QUADS;
  }
  QUILLO_ASSERT_FAIL();
}

// The plan's stream as the vertex, normal and texture-coordinate arrays,
// gathered from the object's lists as they are now.
void BindStream(TMeshObject& mesh, TMeshObjectPlan& plan, TRenderContextInfo& rci) {
  // The object's own arrays go first: UnbindArrays also unlocks them, and pointers must not be
  // changed while compiled arrays are locked.
  if (plan.ArraysBound) UnbindArrays(mesh, plan, rci);
  plan.Gather(mesh);
  glEnableClientState(GL_VERTEX_ARRAY);
  // OpenGL keeps only the address, so the plan's vectors must stay alive and unresized while the
  // stream is bound.
  glVertexPointer(3, GL_FLOAT, 0, plan.Positions.data());
  glEnableClientState(GL_NORMAL_ARRAY);
  glNormalPointer(GL_FLOAT, 0, plan.Normals.data());
  if (!plan.StreamColors.empty()) {
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_FLOAT, 0, plan.StreamColors.data());
  } else {
    // An array left enabled by earlier drawing would be read through its old pointer, so unused
    // arrays are switched off explicitly.
    glDisableClientState(GL_COLOR_ARRAY);
  }
  if (plan.StreamHasTexCoords) {
    XOpenGL::EnableTexCoordArray();
    XOpenGL::TexCoordPointer(2, 0, plan.TexCoords.data());
  } else {
    XOpenGL::DisableTexCoordArray();
  }
  plan.StreamBound = true;
}

void UnbindStream(TMeshObjectPlan& plan) {
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  if (!plan.StreamColors.empty()) glDisableClientState(GL_COLOR_ARRAY);
  if (plan.StreamHasTexCoords) XOpenGL::DisableTexCoordArray();
  plan.StreamBound = false;
}

// The skeleton overlay in OpenGL: white by default, points at the bones'
// origins, lines to their parents.
class TGLBoneOverlay : public TBoneOverlaySink {
 public:
  void BeginOverlay() override {
    // Saves the enable flags changed below; EndOverlay must follow to take them off the attribute
    // stack again.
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
    // Red sits in the lowest byte and alpha in the highest: 0xFF0000FF gives 1, 0, 0, 1, an opaque
    // red.
    glColor4f(static_cast<float>(color & 0xFF) / 255, static_cast<float>((color >> 8) & 0xFF) / 255,
              static_cast<float>((color >> 16) & 0xFF) / 255, static_cast<float>(color >> 24) / 255);
    glVertex3fv(&origin.x);
    glEnd();
    // Back to OpenGL's default size; it has to be set outside glBegin and glEnd.
    glPointSize(1.0f);
  }
  void BoneLine(const TAffineVector& from, const TAffineVector& to) override {
    glBegin(GL_LINES);
    glVertex3fv(&from.x);
    glVertex3fv(&to.x);
    glEnd();
  }
};

// One group of the plan, as its kind says; the plan's indices and sizes were checked when it was made.
void DrawGroup(TMeshObject& mesh, TMeshObjectPlan& plan, const TFaceGroupPlan& group, TRenderContextInfo& rci) {
  const GLenum primitive = ElementPrimitive(group.Primitive);
  // First is an offset into the shared list: with First 6 and Count 3 the group reads entries 6 to
  // 8.
  const std::uint32_t* indices = plan.Indices.data() + group.First;
  const auto count = static_cast<GLsizei>(group.Count);
  switch (group.How) {
    case TGroupDraw::Stream:
      // Bound by the first stream group that needs it; stream groups that follow directly reuse it
      // without gathering again.
      if (!plan.StreamBound) BindStream(mesh, plan, rci);
      glDrawElements(primitive, count, GL_UNSIGNED_INT, indices);
      return;
    case TGroupDraw::Indexed:
      // The stream has to be released before BindArrays, which sets up the same client arrays.
      // When the object's arrays are already bound, BindArrays returns at once.
      if (plan.StreamBound) UnbindStream(plan);
      BindArrays(mesh, plan, rci, false);
      // Must follow BindArrays, which resets the remembered lightmap index and sets the
      // ArraysBound flag that EnableLightmapUnit asserts.
      ApplyLightmap(*static_cast<TFGVertexIndexList*>(group.Group), plan, rci);
      glDrawElements(primitive, count, GL_UNSIGNED_INT, indices);
      return;
    case TGroupDraw::OwnTexCoords: {
      const auto& own = *static_cast<const TFGIndexTexCoordList*>(group.Group);
      // Checked at each draw because Fits compares the object's lists and not those inside a
      // group.
      QUILLO_ASSERT(own.TexCoords.Count() >= static_cast<int>(group.Count));
      const bool colors = !plan.VertexColors.empty();
      // Normals are looked up by vertex number here, so they are usable only when there is one per
      // vertex.
      const bool normals = mesh.Normals.Count() == mesh.Vertices.Count();
      glBegin(primitive);
      for (std::uint32_t k = 0; k < group.Count; ++k) {
        const std::uint32_t v = indices[k];
        // The texture coordinate goes by corner number k, the other attributes by vertex number v,
        // so two corners on one vertex can differ in texture coordinates.
        XOpenGL::TexCoord2fv(&own.TexCoords[static_cast<int>(k)].x);
        if (colors) glColor4fv(&plan.VertexColors[v].x);
        if (normals) glNormal3fv(&mesh.Normals[static_cast<int>(v)].x);
        // Comes last because glVertex emits the vertex with whatever colour, normal and texture
        // coordinate are current.
        glVertex3fv(&mesh.Vertices[static_cast<int>(v)].x);
      }
      glEnd();
      return;
    }
    case TGroupDraw::Nothing: return;
  }
}

// Keeps list order and shares a pass only among neighbours with the same material: A, A, B, A
// begins three passes, for groups 0 to 1, group 2 and group 3.
void DrawFaceGroupsInRuns(TMeshObject& mesh, TMeshObjectPlan& plan, TRenderContextInfo& rci) {
  const std::size_t n = plan.Groups.size();
  std::size_t i = 0;
  while (i < n) {
    TGLLibMaterial* material = plan.Groups[i].Group->MaterialCache;
    if (material == nullptr) {
      DrawGroup(mesh, plan, plan.Groups[i], rci);
      ++i;
      continue;
    }
    BeginPass(*material, rci);
    std::size_t next;
    do {
      // Each further pass starts again at the head of the run. Group i always matches its own
      // material, so next ends beyond i and the outer loop advances.
      next = i;
      while (next < n && plan.Groups[next].Group->MaterialCache == material)
        DrawGroup(mesh, plan, plan.Groups[next++], rci);
    } while (EndPass(*material, rci));
    i = next;
  }
}

void DrawFaceGroupsGrouped(TMeshObject& mesh, TMeshObjectPlan& plan, TRenderContextInfo& rci) {
  std::vector<TFaceGroupPlan>& groups = plan.Groups;
  // A fresh number per call makes the marks of earlier draws stale, so they never need clearing.
  // New plans hold 0 in their groups while the counter starts at 1.
  const std::int32_t mark = plan.RenderGroupCounter++;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    // Already drawn along with an earlier group: for materials A, B, A the first round takes
    // groups 0 and 2, the second takes 1, and 2 is skipped here.
    if (groups[i].RenderGroupId == mark) continue;
    TGLLibMaterial* material = groups[i].Group->MaterialCache;
    if (material != nullptr) BeginPass(*material, rci);
    for (;;) {
      for (std::size_t k = i; k < groups.size(); ++k) {
        TFaceGroupPlan& group = groups[k];
        if (group.RenderGroupId == mark || group.Group->MaterialCache != material) continue;
        group.RenderGroupId = mark;
        DrawGroup(mesh, plan, group, rci);
      }
      if (material == nullptr || !EndPass(*material, rci)) break;
    }
  }
}

// Sends the vertices in list order with no indices, so normals and texture coordinates take part
// only when their lists match the vertex list one to one.
void SendImmediate(TMeshObject& mesh, const TMeshObjectPlan& plan, GLenum primitive) {
  const bool normals = mesh.Normals.Count() == mesh.Vertices.Count();
  const bool texCoords = mesh.TexCoords.Count() == mesh.Vertices.Count();
  const bool colors = !plan.VertexColors.empty();
  glBegin(primitive);
  for (int i = 0; i < mesh.Vertices.Count(); ++i) {
    if (normals) glNormal3fv(&mesh.Normals[i].x);
    if (texCoords) XOpenGL::TexCoord2fv(&mesh.TexCoords[i].x);
    if (colors) glColor4fv(&plan.VertexColors[static_cast<std::size_t>(i)].x);
    glVertex3fv(&mesh.Vertices[i].x);
  }
  glEnd();
}

}  // namespace

void DrawMeshObjectList(TMeshObjectList& list, TRenderContextInfo& rci) {
  for (int i = 0; i < list.Count(); ++i)
    if (list.Items(i)->Visible) DrawMeshObject(*list.Items(i), rci);
}

void DrawMeshObject(TMeshObject& mesh, TRenderContextInfo& rci) {
  TMeshObjectPlan& plan = PlanOf(mesh);
  // The plan outlives a draw, but these flags describe bindings of the current one. A flag left
  // set by a draw that an exception cut short would make the binding be skipped.
  plan.ArraysBound = false;
  plan.StreamBound = false;
  const bool withColors = !plan.VertexColors.empty();
  if (withColors) {
    // With colour tracking on, the vertex colours drive the ambient and diffuse material. The
    // saved enable flags let glPopAttrib put tracking back as it was.
    glPushAttrib(GL_ENABLE_BIT);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    if (rci.StateCache != nullptr) rci.StateCache->ResetMaterialColors();
  }
  switch (mesh.Primitive) {
    case mopTriangles:
    case mopTriangleStrip:
      if (mesh.Vertices.Count() > 0) {
        BindArrays(mesh, plan, rci, false);
        SendImmediate(mesh, plan, mesh.Primitive == mopTriangles ? GL_TRIANGLES : GL_TRIANGLE_STRIP);
      }
      break;
    case mopFaceGroups:
      if (rci.ActiveMaterialLibrary != nullptr) {
        if ((mesh.DrawOptions & modGroupByMaterial) != 0)
          DrawFaceGroupsGrouped(mesh, plan, rci);
        else
          DrawFaceGroupsInRuns(mesh, plan, rci);
        // Whatever the material passes left behind, culling ends up as rci.FaceCulling asks, and
        // is touched only when it differs.
        if (rci.StateCache != nullptr) {
          const bool culling = rci.StateCache->IsEnabled(GL_CULL_FACE);
          if (culling && !rci.FaceCulling) rci.StateCache->Disable(GL_CULL_FACE);
          if (!culling && rci.FaceCulling) rci.StateCache->Enable(GL_CULL_FACE);
        }
      } else {
        // With no active library the groups are drawn in list order under the current OpenGL
        // state, and their MaterialCache is not consulted.
        for (const TFaceGroupPlan& group : plan.Groups) DrawGroup(mesh, plan, group, rci);
      }
      break;
    default: QUILLO_ASSERT_FAIL();
  }
  if (withColors) glPopAttrib();
  // At most one of the two sets is bound at this point; UnbindArrays does nothing when its flag is
  // clear.
  if (plan.StreamBound) UnbindStream(plan);
  UnbindArrays(mesh, plan, rci);
}

void BindArrays(TMeshObject& mesh, TMeshObjectPlan& plan, TRenderContextInfo& rci, bool force) {
  // Later indexed groups of the same draw normally stop here, which also preserves the remembered
  // lightmap index.
  if (!force && plan.ArraysBound) return;
  if (mesh.Vertices.Count() > 0) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, mesh.Vertices.List());
  } else {
    glDisableClientState(GL_VERTEX_ARRAY);
  }
  // Only positions are wanted when materials are skipped, so the other arrays are switched off.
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
    if (!plan.VertexColors.empty()) {
      glEnableClientState(GL_COLOR_ARRAY);
      glColorPointer(4, GL_FLOAT, 0, plan.VertexColors.data());
    } else {
      glDisableClientState(GL_COLOR_ARRAY);
    }
    if (mesh.TexCoords.Count() > 0) {
      XOpenGL::EnableTexCoordArray();
      // The coordinates are stored as full vectors; two numbers are read from each and the stride
      // steps over the rest.
      XOpenGL::TexCoordPointer(2, static_cast<int>(sizeof(TAffineVector)), mesh.TexCoords.List());
    } else {
      XOpenGL::DisableTexCoordArray();
    }
    if (Extensions().ARB_multitexture && mesh.LightmapTexCoords.Count() > 0) {
      // glTexCoordPointer acts on the selected client unit. Unit 0 is selected again afterwards
      // because the ordinary texture coordinates belong there.
      glClientActiveTextureARB(GL_TEXTURE1_ARB);
      glTexCoordPointer(2, GL_FLOAT, static_cast<GLsizei>(sizeof(TTexPoint)), mesh.LightmapTexCoords.List());
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glClientActiveTextureARB(GL_TEXTURE0_ARB);
    }
  }
  // Locking promises that these vertices stay unchanged until the unlock, so it comes after the
  // pointers are set. Objects with lightmap coordinates are left unlocked.
  if (Extensions().EXT_compiled_vertex_array && mesh.LightmapTexCoords.Count() == 0)
    glLockArraysEXT(0, mesh.Vertices.Count());
  // Minus one together with a disabled unit is a consistent start: a group without a lightmap,
  // index -1, then needs no OpenGL call at all.
  plan.LastLightmapIndex = -1;
  plan.ArraysBound = true;
  plan.LightmapUnitEnabled = false;
}

void UnbindArrays(TMeshObject& mesh, TMeshObjectPlan& plan, TRenderContextInfo& rci) {
  if (!plan.ArraysBound) return;
  DisableLightmapUnit(plan);
  // Repeats the condition used for locking, so the lightmap coordinate list must not become empty
  // or filled between binding and unbinding.
  if (Extensions().EXT_compiled_vertex_array && mesh.LightmapTexCoords.Count() == 0) glUnlockArraysEXT();
  if (mesh.Vertices.Count() > 0) glDisableClientState(GL_VERTEX_ARRAY);
  // Mirrors BindArrays, which enables nothing but the vertex array when materials are skipped;
  // SkipMaterials must therefore be the same for both calls.
  if (!rci.SkipMaterials) {
    if (mesh.Normals.Count() > 0) glDisableClientState(GL_NORMAL_ARRAY);
    if (!plan.VertexColors.empty()) glDisableClientState(GL_COLOR_ARRAY);
    if (mesh.TexCoords.Count() > 0) XOpenGL::DisableTexCoordArray();
    if (Extensions().ARB_multitexture && mesh.LightmapTexCoords.Count() > 0) {
      glClientActiveTextureARB(GL_TEXTURE1_ARB);
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
      glClientActiveTextureARB(GL_TEXTURE0_ARB);
    }
  }
  plan.ArraysBound = false;
}

void EnableLightmapUnit(TMeshObjectPlan& plan, TRenderContextInfo& rci) {
  if (!Extensions().ARB_multitexture || rci.SkipMaterials) return;
  // The second unit takes its coordinates from an array that BindArrays sets up, so it may be
  // enabled only while that binding holds.
  QUILLO_ASSERT(plan.ArraysBound);
  if (plan.LightmapUnitEnabled) return;
  glActiveTextureARB(GL_TEXTURE1_ARB);
  glEnable(GL_TEXTURE_2D);
  glActiveTextureARB(GL_TEXTURE0_ARB);
  plan.LightmapUnitEnabled = true;
}

void DisableLightmapUnit(TMeshObjectPlan& plan) {
  if (!Extensions().ARB_multitexture || !plan.LightmapUnitEnabled) return;
  glActiveTextureARB(GL_TEXTURE1_ARB);
  glDisable(GL_TEXTURE_2D);
  glActiveTextureARB(GL_TEXTURE0_ARB);
  plan.LightmapUnitEnabled = false;
}

void BindLightmapTexture(TGLTexture& texture, TRenderContextInfo& rci) {
  if (!Extensions().ARB_multitexture) return;
  glActiveTextureARB(GL_TEXTURE1_ARB);
  if (rci.StateCache != nullptr) {
    // The state cache is entered with unit 0 active. Unit 1 is selected again after it because
    // glTexEnvi applies to the active unit.
    glActiveTextureARB(GL_TEXTURE0_ARB);
    rci.StateCache->BindTexture(1, texture.Handle);
    glActiveTextureARB(GL_TEXTURE1_ARB);
  } else {
    glBindTexture(GL_TEXTURE_2D, texture.Handle);
  }
  // Multiplies the lightmap with the colour coming from the first unit.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glActiveTextureARB(GL_TEXTURE0_ARB);
}

void ApplyLightmap(TFGVertexIndexList& group, TMeshObjectPlan& plan, TRenderContextInfo& rci) {
  if (!Extensions().ARB_multitexture || rci.SkipMaterials || rci.ActiveLightmapLibrary == nullptr) return;
  // Neighbouring groups with one lightmap cost nothing extra. After a fresh binding, indices 2, 2,
  // -1, 3 bind 2 and enable the unit, do nothing, disable it, then bind 3 and enable it again.
  if (plan.LastLightmapIndex == group.LightmapIndex) return;
  plan.LastLightmapIndex = group.LightmapIndex;
  if (group.LightmapIndex < 0) {
    DisableLightmapUnit(plan);
    return;
  }
  QUILLO_ASSERT(group.LightmapIndex < rci.ActiveLightmapLibrary->Count());
  BindLightmapTexture(rci.ActiveLightmapLibrary->Materials(group.LightmapIndex).Texture, rci);
  EnableLightmapUnit(plan, rci);
}

// Builds or reuses the plan of the whole owning object and picks the group out by address. No
// material pass is begun, and a face group without an owner draws nothing.
void DrawFaceGroup(TFaceGroup& face, TRenderContextInfo& rci) {
  TMeshObject* mesh = face.OwnerMeshObject();
  if (mesh == nullptr) return;
  TMeshObjectPlan& plan = PlanOf(*mesh);
  for (const TFaceGroupPlan& group : plan.Groups)
    if (group.Group == &face) DrawGroup(*mesh, plan, group, rci);
  if (plan.StreamBound) UnbindStream(plan);
}

void DrawBaseMesh(TGLBaseMesh& mesh, TRenderContextInfo& rci) {
  auto* actor = dynamic_cast<TGLActor*>(&mesh);
  // The pose comes before the drawing because the object draws read the vertex lists as they stand
  // at that moment.
  if (actor != nullptr) actor->ApplyFramePose();
  DrawMeshObjectList(mesh.MeshObjects, rci);
  if (actor != nullptr && actor->OverlaySkeleton) {
    glPushAttrib(GL_ENABLE_BIT);
    // Lets the bones show through the mesh in front of them; the push and pop around it restore
    // the depth test.
    glDisable(GL_DEPTH_TEST);
    TGLBoneOverlay overlay;
    actor->Skeleton.RootBoneList.DrawBones(overlay);
    glPopAttrib();
  }
  if (!mesh.GhostBones.empty()) {
    // Besides the enable flags this saves line width and current colour, so the thick red lines
    // leave no trace on later drawing.
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_COLOR_MATERIAL);
    glLineWidth(3);
    glColor3f(1, 0.15f, 0.1f);
    glBegin(GL_LINES);
    for (const auto& [from, to] : mesh.GhostBones) {
      glVertex3fv(&from.x);
      glVertex3fv(&to.x);
    }
    glEnd();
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
    // A zero handle forces a build even if the list still counts as valid, as can happen after
    // ReleaseBaseMeshHandles. An existing handle is reused, and glNewList replaces its content.
    if (!mesh.ListValid() || mesh.DisplayList == 0) {
      if (mesh.DisplayList == 0) mesh.DisplayList = glGenLists(1);
      // GL_COMPILE records without drawing, hence the glCallList below. Array data is copied while
      // recording, so later changes to the vertex lists show only after the list is rebuilt.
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
      // This is a toggle, undone by a second call near the end; the orientation must not change in
      // between.
      if (rci.StateCache != nullptr) rci.StateCache->InvertFrontFace();
      break;
    default: QUILLO_ASSERT_FAIL();
  }
  if (rci.SkipMaterials) {
    drawOnce();
  } else {
    if (mesh.UseMeshMaterials() && mesh.MaterialLibrary() != nullptr) {
      rci.ActiveMaterialLibrary = mesh.MaterialLibrary();
      // Has to precede the draw, which picks materials through each group's MaterialCache.
      if (!mesh.MaterialsBound()) mesh.BindMaterials();
    } else {
      // A null library makes DrawMeshObject take its plain loop without material passes.
      rci.ActiveMaterialLibrary = nullptr;
    }
    rci.ActiveLightmapLibrary = mesh.LightmapLibrary();
    // The object's own material is the default one: a single pass.
    drawOnce();
    // Cleared so that the next mesh drawn with the same rci does not inherit this library.
    rci.ActiveMaterialLibrary = nullptr;
  }
  if (mesh.NormalsOrientation() != mnoDefault && rci.StateCache != nullptr) rci.StateCache->InvertFrontFace();
  if ((mesh.ObjectStyle & osResetStateAfterDraw) != 0 && rci.StateCache != nullptr) rci.StateCache->ResetAfterDraw();
}

void ReleaseBaseMeshHandles(TGLBaseMesh& mesh) {
  if (mesh.DisplayList != 0) {
    glDeleteLists(mesh.DisplayList, 1);
    // Zero stands for no list, so the next drawing that uses a list generates a new handle, and a
    // repeated release deletes nothing twice.
    mesh.DisplayList = 0;
  }
  for (TGLMaterialLibrary* library : {mesh.MaterialLibrary(), mesh.LightmapLibrary()})
    if (library != nullptr)
      for (int i = 0; i < library->Count(); ++i) ReleaseTexture(library->Materials(i));
}

}  // namespace quillo
