// What one motor message costs on the doll's skeleton: write the angle, drop
// the frame's local matrices, recompute them and every bone's absolute matrix.
#include <benchmark/benchmark.h>

#include "doll/motor_link.h"
#include "doll_skeleton.h"
#include "model/mesh_object_list.h"
#include "model/skeleton.h"

namespace {

using namespace quillo;

class TBenchDoll final : public TMotorTarget, public TSkeletonOwner {
 public:
  TBenchDoll() {
    BuildDollSkeleton(FSkeleton);
    FMeshObjects.Add(new TBaseMeshObject);  // something to pose, so matrices are updated
  }
  TSkeleton& Skeleton() override { return FSkeleton; }
  void SetCoordinate(int, float) override {}
  TMeshObjectList& MeshObjects() override { return FMeshObjects; }
  TMatrix AbsoluteMatrix() const override { return IdentityMatrix; }

 private:
  TMeshObjectList FMeshObjects;
  TSkeleton FSkeleton{this};
};

void BM_MotorMessage(benchmark::State& state) {
  TBenchDoll doll;
  TMessage message;
  message.WParam = 12;
  std::int32_t position = 0;
  for (auto _ : state) {
    message.LParam = position;
    position = (position + 1) & 255;
    WMMotor(doll, message);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MotorMessage);

void BM_UpdateAbsoluteMatrices(benchmark::State& state) {
  TBenchDoll doll;
  doll.Skeleton().ApplyPose(true);
  for (auto _ : state) {
    doll.Skeleton().RootBoneList.UpdateAbsoluteMatrices();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_UpdateAbsoluteMatrices);

}  // namespace
