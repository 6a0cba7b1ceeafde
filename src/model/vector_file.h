// Model file formats: the reader/writer base classes and the process-wide
// registry that maps a file-name extension to the format class.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "model/base_mesh.h"
#include "model/model_reading.h"

namespace quillo {

class TGLWorldObject;

// No format is registered for a file name's extension.
class EInvalidVectorFile : public Exception {
 public:
  using Exception::Exception;
};

// TDataFile::SupportedAccess bits.
enum TDataFileAccess : std::uint8_t { dfaRead = 1, dfaWrite = 2 };

// One read or one write of data into or out of an owner object.
class TDataFile {
 public:
  explicit TDataFile(TGLWorldObject* owner) : FOwner(owner) {}
  TDataFile(const TDataFile&) = delete;
  TDataFile& operator=(const TDataFile&) = delete;
  virtual ~TDataFile() = default;

  virtual const char* ClassName() const { return "TDataFile"; }
  // dfaRead and dfaWrite bits; reading only unless a format says more.
  virtual std::uint8_t SupportedAccess() const { return dfaRead; }
  TGLWorldObject* Owner() const { return FOwner; }

  // The name data is read or written under: as given to the mesh entry
  // points, or without its folder for ReadFromFile and WriteToFile.
  std::string SourceName;

  void ReadFromFile(const std::string& fileName);
  void WriteToFile(const std::string& fileName);
  virtual void ReadFromStream(std::istream& stream) = 0;
  // Raises EAssertionFailed "Export for <class> to <stream> not available."
  // unless the format writes.
  virtual void WriteToStream(std::ostream& stream);

 private:
  TGLWorldObject* FOwner;
};

// A model format: its owner is always a base mesh.
class TVectorFile : public TDataFile {
 public:
  // Raises EAssertionFailed when `owner` is not a TGLBaseMesh.
  explicit TVectorFile(TGLWorldObject* owner);

  const char* ClassName() const override { return "TVectorFile"; }
  TGLBaseMesh& OwnerMesh() const { return *FMesh; }
  TMeshNormalsOrientation NormalsOrientation() const { return FNormalsOrientation; }
  virtual void SetNormalsOrientation(TMeshNormalsOrientation value) { FNormalsOrientation = value; }

  // What the next read is to follow and where it says what it passed over;
  // both are the caller's and outlive the read. Until set: the default
  // options (exact, names from the current directory, pictures required)
  // and a report of the reader's own.
  void SetReading(const TModelReadOptions& options, TModelReadReport& report) {
    FReadOptions = &options;
    FReport = &report;
  }
  const TModelReadOptions& ReadOptions() const { return *FReadOptions; }
  TModelReadReport& Report() const { return *FReport; }

 private:
  static const TModelReadOptions kDefaultReadOptions;
  TGLBaseMesh* FMesh;
  TMeshNormalsOrientation FNormalsOrientation = mnoDefault;
  TModelReadReport FOwnReport;
  const TModelReadOptions* FReadOptions = &kDefaultReadOptions;
  TModelReadReport* FReport = &FOwnReport;
};

// What the registry holds to make a format object: the class name and a factory.
struct TVectorFileClass {
  std::string Name;
  std::function<std::unique_ptr<TVectorFile>(TGLWorldObject* owner)> Create;
};

struct TVectorFileFormat {
  TVectorFileClass ReaderClass;
  std::string FileExtension;  // without the dot, lower case
  std::string FormatDescription;
  std::int32_t DescriptionStringId = 0;
};

// The registered formats in registration order.
class TVectorFileFormatsList {
 public:
  void Add(TVectorFileFormat format) { FFormats.push_back(std::move(format)); }
  const std::deque<TVectorFileFormat>& Formats() const { return FFormats; }
  // The class registered last for the extension (any letter case), or none.
  const TVectorFileClass* FindExt(const std::string& extension) const;

 private:
  std::deque<TVectorFileFormat> FFormats;  // entries never move
};

// The process-wide registry, made on first use.
TVectorFileFormatsList& VectorFormats();

void RegisterMeshFormat(const std::string& extension, const std::string& description, TVectorFileClass readerClass);
// Registers format class T, which names itself in T::StaticClassName and is
// made from an owner.
template <class T>
void RegisterMeshFormat(const std::string& extension, const std::string& description) {
  RegisterMeshFormat(extension, description,
                     TVectorFileClass{T::StaticClassName, [](TGLWorldObject* owner) -> std::unique_ptr<TVectorFile> {
                                        return std::make_unique<T>(owner);
                                      }});
}

const TVectorFileClass* FindReaderByExtension(const std::string& extension);
// Raises EInvalidVectorFile "Unknown file extension (%s), maybe you forgot to
// add the support unit to your uses? (%s?)" when no format is registered.
// (ReadModelFile, for the programs, says instead which formats there are.)
const TVectorFileClass& FindReaderForFileName(const std::string& fileName);

// The text after the last full stop of the name's last part; empty when none.
std::string ExtractFileExtension(const std::string& fileName);

}  // namespace quillo
