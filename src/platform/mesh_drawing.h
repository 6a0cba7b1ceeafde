// OpenGL drawing of mesh objects, face groups and base meshes.
#pragma once

#include "platform/render_context.h"

namespace quillo {

class TFaceGroup;
class TFGVertexIndexList;
class TGLBaseMesh;
class TMeshObject;
class TMeshObjectList;
class TMeshObjectPlan;
struct TGLTexture;

// Mesh objects and face groups, through each object's draw plan
// (mesh_draw_plan.h: which face group takes which path, the state one draw
// carries from group to group).
void DrawMeshObjectList(TMeshObjectList& list, TRenderContextInfo& rci);  // visible items, in order
void DrawMeshObject(TMeshObject& mesh, TRenderContextInfo& rci);
void BindArrays(TMeshObject& mesh, TMeshObjectPlan& plan, TRenderContextInfo& rci, bool force);
void UnbindArrays(TMeshObject& mesh, TMeshObjectPlan& plan, TRenderContextInfo& rci);
void EnableLightmapUnit(TMeshObjectPlan& plan, TRenderContextInfo& rci);
void DisableLightmapUnit(TMeshObjectPlan& plan);
// One group on its own, outside a draw of its object.
void DrawFaceGroup(TFaceGroup& group, TRenderContextInfo& rci);
void ApplyLightmap(TFGVertexIndexList& group, TMeshObjectPlan& plan, TRenderContextInfo& rci);
void BindLightmapTexture(TGLTexture& texture, TRenderContextInfo& rci);

// Base meshes and actors: the per-object render entry (materials bound and
// applied, winding inverted for mnoInvert, display lists for meshes that are
// not drawn directly) and the drawing it sets off (an actor first pushes its
// frame into its skeleton, and draws its bones over the mesh when asked).
void RenderBaseMesh(TGLBaseMesh& mesh, TRenderContextInfo& rci);
void DrawBaseMesh(TGLBaseMesh& mesh, TRenderContextInfo& rci);
// Frees the display list and the textures of the mesh's libraries.
void ReleaseBaseMeshHandles(TGLBaseMesh& mesh);

}  // namespace quillo
