#include "model/material_library.h"

#include <algorithm>

namespace quillo {

TGLMaterialLibrary::~TGLMaterialLibrary() {
  const std::vector<TGLMaterialLibraryUser*> users = FUsers;  // users unsubscribe while told
  for (TGLMaterialLibraryUser* user : users) user->LibraryDestroyed(*this);
}

void TGLMaterialLibrary::Subscribe(TGLMaterialLibraryUser* user) {
  if (std::find(FUsers.begin(), FUsers.end(), user) == FUsers.end()) FUsers.push_back(user);
}

void TGLMaterialLibrary::Unsubscribe(TGLMaterialLibraryUser* user) { std::erase(FUsers, user); }

}  // namespace quillo
