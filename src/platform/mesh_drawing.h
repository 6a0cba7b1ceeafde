// OpenGL drawing of mesh objects, face groups and base meshes.
#pragma once

#include "platform/render_context.h"

namespace quillo {

class TFaceGroup;
class TFGVertexIndexList;
class TGLBaseMesh;
class TMeshObject;
class TMeshObjectList;
struct TGLTexture;

// Mesh objects and face groups.
void DrawMeshObjectList(TMeshObjectList& list, TRenderContextInfo& rci);  // visible items, in order
void DrawMeshObject(TMeshObject& mesh, TRenderContextInfo& rci);
void BindArrays(TMeshObject& mesh, TRenderContextInfo& rci, bool force);
void UnbindArrays(TMeshObject& mesh, TRenderContextInfo& rci);
void EnableLightmapUnit(TMeshObject& mesh, TRenderContextInfo& rci);
void DisableLightmapUnit(TMeshObject& mesh);
void DrawFaceGroup(TFaceGroup& group, TRenderContextInfo& rci);
void ApplyLightmap(TFGVertexIndexList& group, TRenderContextInfo& rci);
void BindLightmapTexture(TGLTexture& texture, TRenderContextInfo& rci);

// Base meshes and actors: the per-object render entry (materials bound and
// applied, winding inverted for mnoInvert, display lists for meshes that are
// not drawn directly) and the drawing it sets off (an actor first pushes its
// frame into its skeleton, and draws its bones over the mesh when asked).
void RenderBaseMesh(TGLBaseMesh& mesh, TRenderContextInfo& rci);
void DrawBaseMesh(TGLBaseMesh& mesh, TRenderContextInfo& rci);
// Frees the display list and the textures of the mesh's libraries.
void ReleaseBaseMeshHandles(TGLBaseMesh& mesh);

// The process-wide mark for drawing grouped by material.
int NextRenderGroupId();

}  // namespace quillo
