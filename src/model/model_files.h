// Reading model files as the programs do: from the file's own folder (so that
// the texture files it names are found beside it), with errors that name the
// file.
#pragma once

#include <string>

namespace quillo {

class TGLBaseMesh;

enum class TModelRead { Load, Add };

// Loads (or adds) `file` into `mesh`: the current directory is the file's
// folder while it is read and is restored afterwards, whatever happens.
// Raises Exception "FILE: message" for any error of the read (FILE as given,
// the message text as the reader or the file system raised it), "FILE:LINE:
// message" when a text reader noted the line it stopped on, and "FILE: is a
// directory" for a folder. What was read before the error stays in the
// mesh.
void ReadModelFile(TGLBaseMesh& mesh, const std::string& file, TModelRead how);

}  // namespace quillo
