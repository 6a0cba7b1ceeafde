// The one rule by which readers give materials their pictures: every picture
// a read needs is queued, then all are decoded together (on several cores
// when there are several) and handed to their materials in the order queued.
// A picture that cannot be read ends the read with its ETexture, unless the
// options tolerate missing pictures: then its material stays without one and
// the report says so, once per picture.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "model/model_reading.h"
#include "model/texture_image.h"
#include "model/texture_pyramid.h"

namespace quillo {

class TPictureLoader {
 public:
  // Both are the caller's and must outlive the loader.
  TPictureLoader(const TModelReadOptions& options, TModelReadReport& report) : FOptions(options), FReport(report) {}

  // The picture of `image` from the file `name` names, resolved against the
  // options' folder (ResolveModelPath); messages name it as given.
  void AddFile(TGLTextureImage& image, const std::filesystem::path& name);
  // The picture of `image` from bytes in memory, which stay valid and
  // unchanged until LoadAll returns; `name` names it in messages.
  void AddBytes(TGLTextureImage& image, std::span<const std::uint8_t> bytes, std::string name);
  // A picture known to be unreadable before anything is tried: `message` is
  // its error, raised or reported in its turn as any other.
  void AddFailure(std::string message);

  // Decodes every picture queued since the last call, at most one per core at
  // a time, each within the options' limits. Then, in the order queued: each
  // image takes its picture; the first that failed raises its ETexture
  // (images queued before it have theirs, those after it stay as they were)
  // unless missing pictures are tolerated, in which case every failure is
  // added to the report's SkippedPictures and its image is left empty. The
  // same input gives the same result whatever the timing.
  void LoadAll();

 private:
  struct TJob {
    TGLTextureImage* Image = nullptr;  // none for a failure known in advance
    std::filesystem::path File;        // read from this file, or
    std::span<const std::uint8_t> Bytes;
    std::string Name;
    std::string Failure;       // set in advance, or by decoding (an ETexture's message)
    std::exception_ptr Error;  // anything else decoding raised (out of memory): never tolerated
    TDecodedPicture Decoded;
    std::vector<TTextureLevel> Levels;  // the texture's mipmapped pyramid, made by the worker too
  };
  static void Decode(TJob& job, const TPictureLimits& limits);

  const TModelReadOptions& FOptions;
  TModelReadReport& FReport;
  std::vector<TJob> FJobs;
};

}  // namespace quillo
