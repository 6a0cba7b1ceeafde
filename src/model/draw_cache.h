// Where the drawing layer keeps what it worked out about a model object for
// drawing it (its own type, unknown to the model), so that the work is done
// once and not on every frame. The object owns it and drops it whenever its
// structure changes (Refresh, Clear), so that nothing stale is drawn; what
// a pose changes (positions, normals) is never cached in it.
#pragma once

#include <memory>

namespace quillo {

class TDrawCache {
 public:
  virtual ~TDrawCache() = default;
};

// The slot an object holds its cache in: empty until the drawing layer fills
// it; never copied with the object.
class TDrawCacheSlot {
 public:
  TDrawCacheSlot() = default;
  TDrawCacheSlot(const TDrawCacheSlot&) {}
  TDrawCacheSlot& operator=(const TDrawCacheSlot&) { return *this; }

  TDrawCache* Get() const { return FCache.get(); }
  void Set(std::unique_ptr<TDrawCache> cache) { FCache = std::move(cache); }
  void Drop() { FCache.reset(); }

 private:
  std::unique_ptr<TDrawCache> FCache;
};

}  // namespace quillo
