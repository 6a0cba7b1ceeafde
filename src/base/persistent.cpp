/*
 * Copies, saves and loads objects through a binary archive, and makes new ones from their class
 * names. CopyFrom saves the source to a buffer in memory and loads it back into the target, so a
 * class that reads and writes itself correctly can be copied as well. Clone gets an empty instance
 * from the registry and then uses CopyFrom, which means a class must be registered before it can
 * be cloned.
 */
#include "base/persistent.h"

#include <sstream>
#include <typeinfo>

#include "base/exceptions.h"

namespace quillo {

TPersistentClassRegistry& TPersistentClassRegistry::Instance() {
  // Made on first use, so registrations that run during static initialisation find it ready
  // whatever order the source files are initialised in.
  static TPersistentClassRegistry registry;
  return registry;
}

void TPersistentClassRegistry::Register(const std::string& name, TPersistentFactory factory) {
  // Assignment through the index operator is what lets a later registration replace an earlier
  // one.
  FFactories[name] = std::move(factory);
}

std::unique_ptr<TPersistentObject> TPersistentClassRegistry::Create(const std::string& name) const {
  const auto it = FFactories.find(name);
  if (it == FFactories.end()) return nullptr;
  return it->second();
}

bool TPersistentClassRegistry::IsRegistered(const std::string& name) const { return FFactories.contains(name); }

bool RegisterPersistentClass(const std::string& name, TPersistentFactory factory) {
  TPersistentClassRegistry::Instance().Register(name, std::move(factory));
  // The value serves the registration macro, which needs something to initialise its constant
  // with.
  return true;
}

void TPersistentObject::WriteToArchive(TArchiveWriter& writer) const { writer.WriteInteger(0); }

void TPersistentObject::ReadFromArchive(TArchiveReader& reader) { ReadVersion(reader, 0); }

void TPersistentObject::SaveToStream(std::ostream& stream) const {
  TArchiveWriter writer(stream);
  const std::string signature = FileSignature();
  if (!signature.empty()) writer.WriteRaw(signature.data(), signature.size());
  WriteToArchive(writer);
}

void TPersistentObject::LoadFromStream(std::istream& stream) {
  TArchiveReader reader(stream);
  const std::string signature = FileSignature();
  if (!signature.empty()) {
    std::string found(signature.size(), '\0');
    stream.read(found.data(), static_cast<std::streamsize>(found.size()));
    // The count catches a stream shorter than the signature, and the comparison catches different
    // bytes.
    if (static_cast<std::size_t>(stream.gcount()) != found.size() || found != signature)
      throw EFilerError("Invalid file signature");
  }
  ReadFromArchive(reader);
}

void TPersistentObject::CopyFrom(const TPersistentObject* source) {
  if (source == this) return;
  if (source == nullptr) RaiseAssignError(source);
  const TPersistentObject& other = *source;
  const TPersistentObject& self = *this;
  // The exact type is required, in both directions between base and derived, because each class
  // may lay out its archive differently.
  if (typeid(other) != typeid(self)) RaiseAssignError(source);
  std::stringstream buffer(std::ios::in | std::ios::out | std::ios::binary);
  source->SaveToStream(buffer);
  buffer.seekg(0);
  LoadFromStream(buffer);
}

std::unique_ptr<TPersistentObject> TPersistentObject::Clone() const {
  std::unique_ptr<TPersistentObject> copy = TPersistentClassRegistry::Instance().Create(ClassName());
  const TPersistentObject& self = *this;
  if (!copy) throw EFilerError(Format("Class %s not found", ClassName()));
  const TPersistentObject& made = *copy;
  // A class that inherits ClassName without declaring its own would be made as its base class.
  // This stops it before anything is copied.
  if (typeid(made) != typeid(self)) throw EFilerError(Format("Class %s not found", ClassName()));
  copy->CopyFrom(this);
  return copy;
}

void TPersistentObject::RaiseUnknownVersion(std::int32_t version) const {
  throw EFilerError(Format("%s : unknown archive version %d", ClassName(), version));
}

std::int32_t TPersistentObject::ReadVersion(TArchiveReader& reader, std::int32_t newest) const {
  const std::int32_t version = reader.ReadInteger();
  // Older versions pass and are returned, so that the caller can branch on them.
  if (version < 0 || version > newest) RaiseUnknownVersion(version);
  return version;
}

void TPersistentObject::RaiseAssignError(const TPersistentObject* source) const {
  throw EConvertError(Format("Cannot assign a %s to a %s", source ? source->ClassName() : "nil", ClassName()));
}

}  // namespace quillo
