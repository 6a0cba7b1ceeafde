/*
 * Queues pictures for texture images, decodes them in parallel and delivers the results in queue
 * order. The Add methods append jobs; LoadAll takes the queue, has workers run Decode on separate
 * jobs and, once they have joined, walks the jobs on the calling thread. Decode writes only to its
 * own job, so images and the report change on the calling thread alone.
 */
#include "model/picture_loading.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace quillo {

void TPictureLoader::AddFile(TGLTextureImage& image, const std::filesystem::path& name) {
  TJob job;
  job.Image = &image;
  job.File = ResolveModelPath(FOptions, name);
  job.Name = name.string();  // as the model names it
  FJobs.push_back(std::move(job));
}

void TPictureLoader::AddBytes(TGLTextureImage& image, std::span<const std::uint8_t> bytes, std::string name) {
  TJob job;
  job.Image = &image;
  job.Bytes = bytes;
  job.Name = std::move(name);
  FJobs.push_back(std::move(job));
}

void TPictureLoader::AddFailure(std::string message) {
  TJob job;
  job.Failure = std::move(message);
  FJobs.push_back(std::move(job));
}

void TPictureLoader::Decode(TJob& job, const TPictureLimits& limits) {
  if (job.Image == nullptr) return;
  try {
    if (!job.File.empty()) {
      std::vector<std::uint8_t> bytes;
      try {
        bytes = ReadPictureFile(job.File.string());
      } catch (const ETexture&) {
        throw ETexture("Could not open file: " + job.Name);
      }
      job.Decoded = DecodePicture(bytes.data(), bytes.size(), job.Name, limits);
    } else {
      job.Decoded = DecodePicture(job.Bytes.data(), job.Bytes.size(), job.Name, limits);
    }
    // Made here, beside the decoding, not when the first frame is drawn.
    job.Levels = BuildTexturePyramid(job.Decoded.Rgba, job.Decoded.Width, job.Decoded.Height, true);
  } catch (const ETexture& e) {
    job.Failure = e.what();  // raised again, or reported, in its turn
  } catch (...) {
    // An exception leaving a helper thread would end the program, so it travels to LoadAll in the
    // job.
    job.Error = std::current_exception();
  }
}

void TPictureLoader::LoadAll() {
  std::vector<TJob> jobs;
  // The queue is emptied first, so a throw below leaves no old jobs for the next call.
  jobs.swap(FJobs);
  // hardware_concurrency may return 0, hence the floor of 1. With 3 jobs and 8 cores there are 3
  // workers: two helpers and the calling thread.
  const std::size_t workers = std::min<std::size_t>(jobs.size(), std::max(1u, std::thread::hardware_concurrency()));
  if (workers <= 1) {
    for (TJob& job : jobs) Decode(job, FOptions.Pictures);
  } else {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) Decode(jobs[i], FOptions.Pictures);
    };
    std::vector<std::jthread> helpers;
    for (std::size_t k = 1; k < workers; ++k) helpers.emplace_back(work);
    work();
  }  // the helpers have joined
  for (TJob& job : jobs) {
    // Failure is empty in this case too, so without this check the job would pass for a decoded
    // one.
    if (job.Error) std::rethrow_exception(job.Error);
    if (job.Failure.empty()) {
      job.Image->SetDecoded(std::move(job.Decoded), job.Name, std::move(job.Levels));
      continue;
    }
    if (job.Image != nullptr) job.Image->Clear();
    if (!FOptions.TolerateMissingPictures) throw ETexture(job.Failure);
    FReport.SkippedPictures.push_back(job.Failure);
  }
}

}  // namespace quillo
