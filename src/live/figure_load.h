// A figure started on a worker thread while the program does other work (a
// window opens meanwhile): StartFigure there, the owner told when it is done.
// A read that fails part-way keeps what was read: the figure is bound as it
// stands and Error() says what stopped it, so that a program can show it and
// go on.
#pragma once

#include <functional>
#include <future>
#include <string>
#include <thread>

#include "live/figure_start.h"

namespace quillo {

class TFigureLoad {
 public:
  // Reads into `model` (which the owner does not touch until Take) as
  // `options` say; `done` is called on the worker once the figure can be
  // taken.
  TFigureLoad(TGLBaseMesh& model, TFigureStartOptions options, std::function<void()> done);
  ~TFigureLoad();  // waits for the worker
  TFigureLoad(const TFigureLoad&) = delete;
  TFigureLoad& operator=(const TFigureLoad&) = delete;

  bool Done() const;
  // The started figure, once Done (waits otherwise); once only.
  TStartedFigure Take();
  // What stopped the reading, or "" (valid after Take).
  const std::string& Error() const { return FError; }

 private:
  std::promise<TStartedFigure> FFigure;
  std::future<TStartedFigure> FResult;
  std::string FError;
  std::jthread FWorker;  // last: joined before the rest goes
};

}  // namespace quillo
