// Making motions: scrubbing a motion of 22 tracks x 500 keys (from the
// playhead's move to the frame that shows it, offscreen at the view's size),
// the servo model run after an edit, reducing a long recording to keys, and
// a motion's video: rendering and encoding against rendering alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>
#include <vector>

#include "app/doll_scene.h"
#include "doll/demo_motion.h"
#include "doll/key_reduction.h"
#include "live/live_model.h"
#include "live/motion_editor.h"
#include "offscreen.h"
#include "video_writer.h"

namespace {

using namespace quillo;

constexpr int kWidth = 408, kHeight = 377;

// 22 tracks (the doll's motors but 4 and 16-18, then others) of `keys` keys
// each, a key every 0.1 s, positions wandering within 60..195, curves mixed.
TMotion BigMotion(int keys) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> step(-25, 25);
  TMotion motion;
  const TMotionCurve curves[] = {TMotionCurve::Smooth, TMotionCurve::Ease, TMotionCurve::Linear, TMotionCurve::Step};
  for (std::uint32_t motor = 0; motion.Tracks.size() < 22; ++motor) {
    if (motor == 4 || (motor >= 16 && motor <= 18)) continue;
    TMotionTrack& track = motion.Track(motor);
    double position = 127;
    for (int k = 0; k < keys; ++k) {
      position = std::clamp(position + step(random), 60.0, 195.0);
      track.Keys.push_back({0.1 * k, std::round(position), curves[(k + motor) % 4]});
    }
  }
  motion.Length = motion.LastKeyTime();
  return motion;
}

struct TView {
  TOffscreenContext Context{kWidth, kHeight};
  TDollScene Scene;
  TGLWorldViewer Viewer;
  TStartedFigure Figure;
  TView() {
    TFigureStartOptions options;
    options.DollFolder = QUILLO_ASSETS_DIR;
    Figure = Scene.StartUp(options);
    Viewer.SetWorld(&Scene.GLWorld1);
    Viewer.Camera = &Scene.GLCamera1;
    Viewer.Render(kWidth, kHeight);  // textures uploaded before timing
  }
};

// Percentiles of the times measured, as counters (milliseconds).
void Percentiles(benchmark::State& state, std::vector<double>& ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  const auto at = [&ms](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
  state.counters["p50_ms"] = at(0.5);
  state.counters["p99_ms"] = at(0.99);
  state.counters["max_ms"] = ms.back();
}

// The doll with the big motion on its timeline, the servo model run, and
// random times to scrub to.
struct TScrubbing {
  TView View;
  TMotionEditor Editor{View.Figure.Map};
  TLiveModel Live{View.Scene.Actor1, View.Figure.Map};
  std::mt19937 Random{3};
  std::uniform_real_distribution<double> At;
  TScrubbing() {
    Editor.Open(BigMotion(500), "");
    Editor.Servos();
    At = std::uniform_real_distribution<double>(0, Editor.Motion().Length);
  }
  // The playhead moved to a random time and the doll posed there.
  void Move(std::chrono::steady_clock::time_point now) {
    Editor.SetPlayhead(At(Random));
    Live.Apply(Editor.PositionsAtPlayhead(), TLiveModel::TSource::Motion, now);
    benchmark::DoNotOptimize(Editor.ShortfallAtPlayhead());
  }
};

// The playhead moved to a random time; the doll posed there, the frame drawn and read back.
void BM_ScrubToFrame(benchmark::State& state) {
  TScrubbing scrub;
  TView& view = scrub.View;
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    scrub.Move(start);
    view.Viewer.Render(kWidth, kHeight);
    benchmark::DoNotOptimize(view.Context.Pixels().data());
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  Percentiles(state, ms);
}
BENCHMARK(BM_ScrubToFrame)->Unit(benchmark::kMillisecond)->Iterations(600);

// The same without drawing: what the motion itself costs per move.
void BM_ScrubPoseOnly(benchmark::State& state) {
  TScrubbing scrub;
  for (auto _ : state) scrub.Move(std::chrono::steady_clock::now());
}
BENCHMARK(BM_ScrubPoseOnly)->Unit(benchmark::kMicrosecond);

// The servo model run again after an edit (every track limited), by keys per track.
void BM_ServoModelAfterAnEdit(benchmark::State& state) {
  std::string map = "{\"motors\": [";
  for (int motor = 0; motor < 26; ++motor)
    map += std::string(motor ? "," : "") + "{\"motor\": " + std::to_string(motor) +
           ", \"position\": \"x\", \"speed\": 300, \"accel\": 3000}";
  const TMotorMap limits = ParseMotorMap(map + "]}", "bench");
  const TMotion motion = BigMotion(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(TServoMotion(motion, limits).Settled());
  state.counters["motion_s"] = motion.Length;
}
BENCHMARK(BM_ServoModelAfterAnEdit)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

// The demo motion recorded for 60 s from 22 motors, `range(0)` messages a
// second in all, reduced to keys within 1 position.
void BM_KeysFromARecording(benchmark::State& state) {
  const int perSecond = static_cast<int>(state.range(0));
  std::vector<TTimedMotorMessage> recording;
  std::uint32_t motor = 0;
  for (long i = 0; i < 60L * perSecond; ++i) {
    const double t = static_cast<double>(i) / perSecond;
    recording.push_back({t, {motor, DemoPosition(motor, t)}});
    motor = (motor + 1) % 22;
  }
  TMotion motion;
  for (auto _ : state) motion = ReduceRecording(recording, 1, "demo");
  std::size_t keys = 0;
  for (const TMotionTrack& track : motion.Tracks) keys += track.Keys.size();
  double worst = 0;
  for (const TTimedMotorMessage& m : recording)
    worst = std::max(worst, std::fabs(motion.Find(m.Message.Motor)->Sample(m.Seconds) - m.Message.Position));
  state.counters["messages"] = static_cast<double>(recording.size());
  state.counters["keys"] = static_cast<double>(keys);
  state.counters["keys_pct"] = 100.0 * static_cast<double>(keys) / static_cast<double>(recording.size());
  state.counters["worst_miss"] = worst;
}
BENCHMARK(BM_KeysFromARecording)->Arg(1000)->Arg(22000)->Unit(benchmark::kMillisecond);

// 10 s of a motion at 30 frames a second: rendered (and read back) only, and
// rendered and encoded to MP4 and GIF.
void Video(benchmark::State& state, const char* file) {
  TView view;
  TMotionEditor editor(view.Figure.Map);
  editor.Open(BigMotion(101), "");  // 10 s
  TLiveModel live(view.Scene.Actor1, view.Figure.Map);
  const std::string path = (std::filesystem::temp_directory_path() / "quillo_motion_bench").string() + file;
  for (auto _ : state) {
    std::unique_ptr<TVideoWriter> video = *file ? std::make_unique<TVideoWriter>(path, kWidth, kHeight, 30) : nullptr;
    for (int frame = 0; frame <= 300; ++frame) {
      editor.SetPlayhead(frame / 30.0);
      live.Apply(editor.PositionsAtPlayhead(), TLiveModel::TSource::Motion, std::chrono::steady_clock::now());
      view.Viewer.Render(kWidth, kHeight);
      const std::vector<std::uint8_t>& pixels = view.Context.Pixels();
      if (video) video->Frame(pixels);
      benchmark::DoNotOptimize(pixels.data());
    }
    if (video) video->Finish();
  }
  std::filesystem::remove(path);
}
void BM_VideoRenderOnly(benchmark::State& state) { Video(state, ""); }
void BM_VideoRenderAndEncodeMp4(benchmark::State& state) { Video(state, ".mp4"); }
void BM_VideoRenderAndEncodeGif(benchmark::State& state) { Video(state, ".gif"); }
BENCHMARK(BM_VideoRenderOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VideoRenderAndEncodeMp4)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VideoRenderAndEncodeGif)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
