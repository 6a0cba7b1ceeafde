// Making motions: scrubbing a motion of 22 tracks x 500 keys (from the
// playhead's move to the frame that shows it, offscreen at the view's size),
// the servo model run after an edit, reducing a long recording to keys, and
// a motion's video: rendering and encoding against rendering alone. Long
// motions: `smdtool check` of an hour of 22 tracks (time and peak memory of
// the whole process), the servo model against a model kept a sample per
// millisecond (as it was), and deleting a key in it to the timeline's next
// redraw.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/doll_scene.h"
#include "doll/demo_motion.h"
#include "doll/key_reduction.h"
#include "doll/motion.h"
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

// A map that limits motors 0 .. motors - 1: 300 positions/s, 3,000 positions/s².
std::string LimitsMapJson(int motors = 22) {
  std::string map = "{\"motors\": [";
  for (int motor = 0; motor < motors; ++motor)
    map += std::string(motor ? "," : "") + "{\"motor\": " + std::to_string(motor) +
           ", \"position\": \"x\", \"speed\": 300, \"accel\": 3000}";
  return map + "]}";
}

// The servo model run again after an edit (every track limited), by keys per track.
void BM_ServoModelAfterAnEdit(benchmark::State& state) {
  const TMotorMap limits = ParseMotorMap(LimitsMapJson(26), "bench");
  const TMotion motion = BigMotion(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(TServoMotion(motion, limits).Settled());
  state.counters["motion_s"] = motion.Length;
}
BENCHMARK(BM_ServoModelAfterAnEdit)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

// An hour of 22 tracks, 20 keys a minute each (a key every 3 s), positions
// wandering within 60..195, curves mixed; and a map that limits them all.
TMotion HourMotion() {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> step(-25, 25);
  TMotion motion;
  const TMotionCurve curves[] = {TMotionCurve::Smooth, TMotionCurve::Ease, TMotionCurve::Linear, TMotionCurve::Smooth};
  for (std::uint32_t motor = 0; motor < 22; ++motor) {
    TMotionTrack& track = motion.Track(motor);
    double position = 127;
    for (int k = 0; k <= 1200; ++k) {
      position = std::clamp(position + step(random), 60.0, 195.0);
      track.Keys.push_back({3.0 * k, std::round(position), curves[(k + motor) % 4]});
    }
  }
  motion.Length = 3600;
  return motion;
}


// Runs `args` (its stdout to /dev/null) and returns the peak resident size
// of its own process image (VmHWM, MB, read as it exits: a forked child's
// rusage would count this process's pages), or -1 when it failed (exit
// status above 1).
double PeakOfRun(const std::vector<std::string>& args) {
  const pid_t child = fork();
  if (child == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);  // stopped at the exec
  ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
  ptrace(PTRACE_CONT, child, nullptr, nullptr);
  double peak = 0;
  while (waitpid(child, &status, 0) == child && !WIFEXITED(status) && !WIFSIGNALED(status)) {
    if (WIFSTOPPED(status) && (status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      std::ifstream in("/proc/" + std::to_string(child) + "/status");
      for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) peak = std::strtod(line.c_str() + 6, nullptr) / 1024;
    }
    ptrace(PTRACE_CONT, child, nullptr, nullptr);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) <= 1 ? peak : -1;
}

// `smdtool check` of the hour-long motion, as a user runs it: wall time and
// peak resident memory of the whole process, per run.
void BM_SmdtoolCheckAnHour(benchmark::State& state) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "quillo_bench_hour";
  std::filesystem::create_directories(folder);
  const std::string motion = (folder / "hour.motion").string(), map = (folder / "limits.json").string();
  WriteMotionFile(HourMotion(), motion);
  {
    std::ofstream(map) << LimitsMapJson();
  }
  double peakMb = 0;
  for (auto _ : state) {
    const double peak = PeakOfRun({QUILLO_SMDTOOL, "check", motion, "--motor-map", map});
    if (peak < 0) state.SkipWithError("smdtool check failed");
    peakMb = std::max(peakMb, peak);
  }
  state.counters["peak_MB"] = peakMb;
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SmdtoolCheckAnHour)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The servo model of the hour-long motion: the model as it is, and the peer,
// a model that steps every track every millisecond and keeps each step (as
// the model was), by the memory each keeps.
void BM_ServoModelOfAnHour(benchmark::State& state) {
  const TMotion motion = HourMotion();
  const TMotorMap limits = ParseMotorMap(LimitsMapJson(), "bench");
  std::size_t kept = 0;
  for (auto _ : state) {
    const TServoMotion servos(motion, limits);
    kept = servos.KeptSamples();
    benchmark::DoNotOptimize(servos.Settled());
  }
  state.counters["kept_MB"] = static_cast<double>(kept) * 8 / 1e6;
}
BENCHMARK(BM_ServoModelOfAnHour)->Unit(benchmark::kMillisecond)->Iterations(5);

// The peer: every track stepped every millisecond to the motion's end, each
// step kept (as the model was); returns the doubles kept.
std::size_t PerMillisecondModel(const TMotion& motion, const TMotorMap& limits) {
  constexpr double dt = TServoMotion::kStep;
  std::vector<std::vector<double>> tracks;
  for (const TMotionTrack& curve : motion.Tracks) {
    const TServoLimits& l = limits.Find(curve.Motor)->Servo;
    std::vector<double>& positions = tracks.emplace_back();
    positions.reserve(static_cast<std::size_t>(motion.Length / dt) + 2);
    double before = l.Clamp(curve.Sample(0)), position = before, velocity = 0;
    std::size_t cursor = 0;
    positions.push_back(position);
    for (std::size_t k = 1; static_cast<double>(k) * dt <= motion.Length; ++k) {
      const double target = l.Clamp(curve.SampleOnward(cursor, static_cast<double>(k) * dt));
      const double a = l.Accel * dt, behind = before - position;
      const double brake = (std::sqrt(a * a + 8 * a * std::fabs(behind) / dt) - a) / 2;
      const double wanted = std::clamp(
          (target - before) / dt + std::copysign(std::min(std::fabs(behind) / dt, brake), behind), -l.Speed, l.Speed);
      velocity = std::clamp(wanted, velocity - a, velocity + a);
      position += velocity * dt;
      before = target;
      positions.push_back(position);
    }
  }
  std::size_t kept = 0;
  for (const auto& t : tracks) kept += t.size();
  benchmark::DoNotOptimize(tracks.back().back());
  return kept;
}

void BM_ServoModelOfAnHourPerMillisecondPeer(benchmark::State& state) {
  const TMotion motion = HourMotion();
  const TMotorMap limits = ParseMotorMap(LimitsMapJson(), "bench");
  std::size_t kept = 0;
  for (auto _ : state) kept = PerMillisecondModel(motion, limits);
  state.counters["kept_MB"] = static_cast<double>(kept) * 8 / 1e6;
}
BENCHMARK(BM_ServoModelOfAnHourPerMillisecondPeer)->Unit(benchmark::kMillisecond)->Iterations(2);

// The peer of BM_ServoModelAfterAnEdit (the same motions and limits).
void BM_ServoModelAfterAnEditPerMillisecondPeer(benchmark::State& state) {
  const TMotorMap limits = ParseMotorMap(LimitsMapJson(26), "bench");
  const TMotion motion = BigMotion(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(PerMillisecondModel(motion, limits));
}
BENCHMARK(BM_ServoModelAfterAnEditPerMillisecondPeer)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

// A key deleted in the hour-long motion, to the data of the timeline's next
// redraw: the edit, its undo step, the servo model brought up to date (the
// touched track), and what drawing reads: each row's curve every 2 pixels of
// a 1,200-pixel view of the whole hour, its shortfalls and its keys in view.
void BM_DeleteAKeyToTheNextRedraw(benchmark::State& state) {
  const TMotorMap limits = ParseMotorMap(LimitsMapJson(), "bench");
  TMotionEditor editor(limits);
  editor.Open(HourMotion(), "");
  editor.Servos();
  std::mt19937 random(5);
  std::uniform_int_distribution<int> track(0, 21), key(1, 1199);
  std::vector<double> ms;
  double sum = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::uint32_t motor = static_cast<std::uint32_t>(track(random));
    editor.Select({motor, editor.Motion().Find(motor)->Keys[static_cast<std::size_t>(key(random))].Time}, false);
    editor.DeleteSelected();
    const TServoMotion& servos = editor.Servos();
    for (const TMotionTrack& t : editor.Motion().Tracks) {
      std::size_t cursor = 0;
      for (int px = 0; px < 1200; px += 2) sum += t.SampleOnward(cursor, 3600.0 * px / 1200);
      for (const TServoShortfall& s : servos.Shortfalls()) sum += s.Motor == t.Motor ? s.Start : 0;
      for (const TMotionKey& k : t.Keys) sum += k.Position;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (editor.Motion().Find(motor)->Keys.size() < 600) editor.Undo();
  }
  benchmark::DoNotOptimize(sum);
  Percentiles(state, ms);
}
BENCHMARK(BM_DeleteAKeyToTheNextRedraw)->Unit(benchmark::kMillisecond)->Iterations(200);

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
