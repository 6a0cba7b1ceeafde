// What one motor message costs on the doll's skeleton: write the angle, drop
// the frame's local matrices, recompute them and every bone's absolute matrix.
#include <benchmark/benchmark.h>

#include "doll/doll_skeleton.h"
#include "doll/motor_link.h"
#include "model/base_mesh.h"

namespace {

using namespace quillo;

class TBenchDoll final : public TGLFreeForm {
 public:
  TBenchDoll() {
    BuildDollSkeleton(Skeleton);
    new TMeshObject(&MeshObjects);  // something to pose, so matrices are updated
  }
};

void BM_MotorMessage(benchmark::State& state) {
  TBenchDoll doll;
  TMotorMessage message;
  message.Motor = 12;
  std::int32_t position = 0;
  for (auto _ : state) {
    message.Position = position;
    position = (position + 1) & 255;
    WMMotor(doll, message);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MotorMessage);

void BM_UpdateAbsoluteMatrices(benchmark::State& state) {
  TBenchDoll doll;
  doll.Skeleton.ApplyPose(true);
  for (auto _ : state) {
    doll.Skeleton.RootBoneList.UpdateAbsoluteMatrices();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_UpdateAbsoluteMatrices);

}  // namespace
