// Reading model files as the programs do: with errors that name the file, and
// the names inside the file resolved beside it.
#pragma once

#include <string>

#include "model/model_reading.h"

namespace quillo {

class TGLBaseMesh;

enum class TModelRead { Load, Add };

// Loads (or adds) `file` into `mesh` as `options` say, except that names in
// the file resolve against the file's own folder when options.Folder is
// empty (so that the pictures beside a model are found); the frames and
// animations are named after the file's name without its folder. Returns
// what the reader passed over. Raises Exception "FILE: message" for any error
// of the read (FILE as given, the message text as the reader or the file
// system raised it), "FILE:LINE: message" when a text reader noted the line
// it stopped on, "FILE: is a directory" for a folder, and "FILE: unknown
// model format '.txt': Quillo reads .glwm, .smd, ..." for a name no format is
// registered for (the registered ones listed). What was read
// before the error stays in the mesh. Changes no process state.
TModelReadReport ReadModelFile(TGLBaseMesh& mesh, const std::string& file, TModelRead how,
                               const TModelReadOptions& options = {});

}  // namespace quillo
