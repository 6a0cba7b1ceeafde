/*
 * Reads a figure on a worker thread and hands it over through a promise and its future; when
 * StartFigure throws, BindFigure makes a figure from whatever the model holds.
 */
#include "live/figure_load.h"

#include <chrono>

namespace quillo {

TFigureLoad::TFigureLoad(TGLBaseMesh& model, TFigureStartOptions options, std::function<void()> done)
    : FResult(FFigure.get_future()) {
  FWorker = std::jthread([this, &model, options = std::move(options), done = std::move(done)]() mutable {
    TStartedFigure figure;
    try {
      figure = StartFigure(model, options);
    } catch (const std::exception& e) {
      FError = e.what();
      options.Model.MotorMap.clear();  // the map file, if any, is what failed or was never read
      figure = BindFigure(model, options);
    }
    // FError is written before this, so a caller that has taken the figure can read it without a
    // lock.
    FFigure.set_value(std::move(figure));
    if (done) done();
  });
}

TFigureLoad::~TFigureLoad() {
  if (FWorker.joinable()) FWorker.join();
}

bool TFigureLoad::Done() const { return FResult.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

TStartedFigure TFigureLoad::Take() { return FResult.get(); }

}  // namespace quillo
