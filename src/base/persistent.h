// Objects that copy and store themselves through a binary archive.
#pragma once

#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>

#include "base/archive.h"

namespace quillo {

class TPersistentObject;

using TPersistentFactory = std::function<std::unique_ptr<TPersistentObject>()>;

// Process-wide registry of persistent classes by name, so that archives can
// recreate their items. Classes register themselves with
// QUILLO_REGISTER_PERSISTENT_CLASS in their own source file.
class TPersistentClassRegistry {
 public:
  static TPersistentClassRegistry& Instance();

  // A second registration under the same name replaces the first.
  void Register(const std::string& name, TPersistentFactory factory);
  // A new, default-made instance, or nullptr for a name nobody registered.
  std::unique_ptr<TPersistentObject> Create(const std::string& name) const;
  bool IsRegistered(const std::string& name) const;

 private:
  TPersistentClassRegistry() = default;
  std::unordered_map<std::string, TPersistentFactory> FFactories;
};

// Base of every object that persists itself. Persistent objects have identity:
// they are neither copied nor moved by C++ means; use CopyFrom or Clone.
class TPersistentObject {
 public:
  TPersistentObject() = default;
  TPersistentObject(const TPersistentObject&) = delete;
  TPersistentObject& operator=(const TPersistentObject&) = delete;
  virtual ~TPersistentObject() = default;

  // The registered class name, written into archives.
  virtual const char* ClassName() const = 0;

  // Each class writes a version number first and then its fields; reading
  // checks the version (EFilerError "<class> : unknown archive version <n>").
  virtual void WriteToArchive(TArchiveWriter& writer) const;
  virtual void ReadFromArchive(TArchiveReader& reader);

  // Written before the archive when saving to a stream and checked when
  // loading ("Invalid file signature"); empty by default.
  virtual std::string FileSignature() const { return {}; }
  void SaveToStream(std::ostream& stream) const;
  void LoadFromStream(std::istream& stream);

  // Becomes a copy of `source` through an archive when both are of exactly the
  // same class; otherwise raises EConvertError ("Cannot assign a X to a Y").
  // Overrides may accept more source kinds.
  virtual void CopyFrom(const TPersistentObject* source);

  // A new instance of this object's class (by the registry) made a copy of
  // this one with CopyFrom.
  std::unique_ptr<TPersistentObject> Clone() const;

 protected:
  // Raises the filer error for an archive version this class does not know.
  [[noreturn]] void RaiseUnknownVersion(std::int32_t version) const;
  // Reads a version and raises unless it is between 0 and `newest`.
  std::int32_t ReadVersion(TArchiveReader& reader, std::int32_t newest) const;
  // Raises EConvertError for an assignment from an unsuitable source.
  [[noreturn]] void RaiseAssignError(const TPersistentObject* source) const;
};

// Registers a default-constructible persistent class under its own name.
bool RegisterPersistentClass(const std::string& name, TPersistentFactory factory);

}  // namespace quillo

// Declares the class name inside a persistent class's definition.
#define QUILLO_PERSISTENT_CLASS(Class) \
  const char* ClassName() const override { return #Class; }

// Registers a class; put it at namespace scope in the class's source file.
#define QUILLO_REGISTER_PERSISTENT_CLASS(Class)                  \
  [[maybe_unused]] static const bool quillo_registered_##Class = \
      ::quillo::RegisterPersistentClass(#Class, [] { return std::make_unique<Class>(); })
