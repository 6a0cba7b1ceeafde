// The web view's work on the server for one demo tick on the doll (19 motor
// messages in one datagram batch), with 1, 4 and 16 pages:
//   BM_PoseOnly     the floor every view pays: the batch through the motor
//                   map and the skeleton posed once (as the viewer does);
//   BM_StreamTick   that, plus the stream's frame (every bone's local pose
//                   in the writer's order) and each page's message (what
//                   changed, as JSON text).
// `web_stream_bench --instructions` instead runs 1000 ticks of each (the
// stream with 16 pages), to count under callgrind, one function at a time:
//   valgrind --tool=callgrind --toggle-collect=quillo_bench_pose_ticks
//            build/release/bench/web_stream_bench --instructions
// (and quillo_bench_stream_ticks); "Collected" / 1000 is a tick's count.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "doll/demo_motion.h"
#include "doll/doll_files.h"
#include "doll/motor_map.h"
#include "base/memory_stream.h"
#include "model/actor.h"
#include "model/material_library.h"
#include "web/pose_source.h"

namespace {

using namespace quillo;

struct TServerDoll {
  TGLMaterialLibrary Library;
  TGLActor Actor;
  TMotorMap Map;
  std::vector<TMotorMessage> Batch;
  double Seconds = 0;

  TServerDoll() {
    Actor.SetMaterialLibrary(&Library);
    TModelReadOptions read;
    read.TolerateMissingPictures = true;  // the pose alone matters here
    TMemoryStream model(DollModelSmd().data(), DollModelSmd().size());
    Actor.LoadModelStream("kelmar.smd", model, read);
    Map = LoadMotorMap("", Actor.Skeleton);
  }
  ~TServerDoll() { Actor.SetMaterialLibrary(nullptr); }

  // The next tick of dollmotor --demo, posed.
  void Tick() {
    Seconds += 0.02;
    Batch.clear();
    for (std::uint32_t motor = 0; motor < 22; ++motor)
      if (motor < 16 || motor > 18) Batch.push_back({motor, DemoPosition(motor, Seconds)});
    WMMotorBatch(Actor, Map, Batch, [](const std::exception& e) { std::fprintf(stderr, "%s\n", e.what()); });
  }
};

struct TServerStream {
  TServerDoll Doll;
  TPoseSource Source{Doll.Actor, DollMotorMap()};
  TPoseStream Stream;
  TWebClock::time_point Now{};
  int Pages;

  explicit TServerStream(int pages) : Pages(pages) {
    for (int page = 0; page < pages; ++page) Stream.AddClient(page);
  }
  std::size_t Tick() {
    Doll.Tick();
    Source.Moved(Doll.Batch);
    Now += std::chrono::milliseconds(20);
    Stream.Publish(Source.Frame(Doll.Actor, Now));
    std::size_t bytes = 0;
    for (int page = 0; page < Pages; ++page)
      if (const std::shared_ptr<const std::string> message = Stream.Next(page, Now)) {
        bytes += message->size();
        Stream.Written(page, Now);
      }
    return bytes;
  }
};

void BM_PoseOnly(benchmark::State& state) {
  TServerDoll doll;
  for (auto _ : state) {
    doll.Tick();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PoseOnly);

void BM_StreamTick(benchmark::State& state) {
  TServerStream server(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) bytes += server.Tick();
  state.counters["bytes/page"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()) / static_cast<double>(state.range(0)));
}
BENCHMARK(BM_StreamTick)->Arg(1)->Arg(4)->Arg(16);

}  // namespace

// Under callgrind, --toggle-collect names these: only the ticks are counted.
extern "C" __attribute__((noinline)) void quillo_bench_pose_ticks(TServerDoll& doll, int n) {
  for (int i = 0; i < n; ++i) doll.Tick();
}
extern "C" __attribute__((noinline)) void quillo_bench_stream_ticks(TServerStream& server, int n) {
  for (int i = 0; i < n; ++i) server.Tick();
}

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--instructions") == 0) {
    TServerDoll doll;
    TServerStream server(16);
    quillo_bench_pose_ticks(doll, 1000);
    quillo_bench_stream_ticks(server, 1000);
    std::printf("1000 ticks each\n");
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
