/*
 * Carries model data between named files and format objects, and finds the format class for a file
 * name. The file functions of TDataFile set SourceName, open the file and pass its stream to the
 * virtual stream functions, which a format overrides. The lookup cuts the extension off the name
 * and searches one process-wide list, which registration fills.
 */
#include "model/vector_file.h"

#include <sstream>
#include <typeinfo>

#include "base/application_file_io.h"
#include "base/ascii_text.h"
#include "base/whole_file.h"

namespace quillo {

namespace {

// The stream kinds by the names the error messages use.
const char* StreamClassName(const std::ostream& stream) {
  // Each kind is tested by itself because std::fstream does not derive from std::ofstream, nor
  // std::stringstream from std::ostringstream.
  if (dynamic_cast<const std::ofstream*>(&stream) != nullptr || dynamic_cast<const std::fstream*>(&stream) != nullptr)
    return "TFileStream";
  if (dynamic_cast<const std::ostringstream*>(&stream) != nullptr ||
      dynamic_cast<const std::stringstream*>(&stream) != nullptr)
    return "TMemoryStream";
  return "TStream";
}

std::string BaseName(const std::string& fileName) {
  const std::size_t slash = fileName.find_last_of('/');
  return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

}  // namespace

// ---- TDataFile

void TDataFile::ReadFromFile(const std::string& fileName) {
  SourceName = BaseName(fileName);
  const std::unique_ptr<std::fstream> stream = OpenDataStream(fileName, fmOpenReadShareDenyNone);
  ReadFromStream(*stream);
}

void TDataFile::WriteToFile(const std::string& fileName) {
  SourceName = BaseName(fileName);
  TWholeFile out(fileName);
  WriteToStream(out.Stream());
  // Reached only when WriteToStream returned; an exception from the format, or from the base
  // version that cannot write, skips the commit.
  out.Commit();
}

void TDataFile::WriteToStream(std::ostream& stream) {
  throw EAssertionFailed(std::string("Export for ") + ClassName() + " to " + StreamClassName(stream) +
                         " not available.");
}

// ---- TVectorFile

const TModelReadOptions TVectorFile::kDefaultReadOptions{};

// The cast gives null for a null owner as well as for one of another type, so the assertion covers
// both.
TVectorFile::TVectorFile(TGLWorldObject* owner) : TDataFile(owner), FMesh(dynamic_cast<TGLBaseMesh*>(owner)) {
  QUILLO_ASSERT(FMesh != nullptr);
}

// ---- The registry

const TVectorFileClass* TVectorFileFormatsList::FindExt(const std::string& extension) const {
  const std::string wanted = AsciiLower(extension);
  // Searched from the back, so a later registration for an extension overrides an earlier one. The
  // pointer returned stays valid as formats are added, since a deque does not move its elements on
  // push_back.
  for (auto it = FFormats.rbegin(); it != FFormats.rend(); ++it)
    if (it->FileExtension == wanted) return &it->ReaderClass;
  return nullptr;
}

TVectorFileFormatsList& VectorFormats() {
  // A local static is made on the first call, so formats may register during static
  // initialization, whatever the order of the source files.
  static TVectorFileFormatsList formats;
  return formats;
}

void RegisterMeshFormat(const std::string& extension, const std::string& description, TVectorFileClass readerClass) {
  // Lower case is what FindExt compares with; Add itself does not convert.
  VectorFormats().Add(TVectorFileFormat{std::move(readerClass), AsciiLower(extension), description, 0});
}

const TVectorFileClass* FindReaderByExtension(const std::string& extension) {
  return VectorFormats().FindExt(extension);
}

std::string ExtractFileExtension(const std::string& fileName) {
  const std::size_t dot = fileName.find_last_of('.');
  if (dot == std::string::npos) return {};
  const std::size_t separator = fileName.find_last_of("/\\:");
  // A full stop in a folder name does not count: "v1.2/ship" has no extension, while
  // "v1.2/ship.tar.gz" gives "gz".
  if (separator != std::string::npos && separator > dot) return {};
  return fileName.substr(dot + 1);
}

const TVectorFileClass& FindReaderForFileName(const std::string& fileName) {
  const std::string extension = ExtractFileExtension(fileName);
  if (const TVectorFileClass* found = FindReaderByExtension(extension)) return *found;
  // For "ship.xyz" the message names the extension xyz and the unit GLFileXYZ.
  throw EInvalidVectorFile(
      Format("Unknown file extension (%s), maybe you forgot to add the support unit to your uses? (%s?)",
             extension.c_str(), ("GLFile" + AsciiUpper(extension)).c_str()));
}

}  // namespace quillo
