// What --stats reports once a second: frames drawn, their time, motor
// messages, and the latency from a message's arrival to the end of the buffer
// swap of the first frame that shows it. Times are steady-clock points; the
// owner calls the events in order and Report once a second.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace quillo {

class TFrameStats {
 public:
  using TClock = std::chrono::steady_clock;

  // `count` messages arrived at `arrival`; they show in the next frame drawn,
  // unless `shown` is false (the view is hidden): then they only count.
  void MessagesArrived(TClock::time_point arrival, int count, bool shown = true);
  // A frame was drawn from `start` to the end of its buffer swap at `end`:
  // every message waiting is shown now.
  void FrameDrawn(TClock::time_point start, TClock::time_point end);
  // The line for the second that ends at `now` (frames per second, frame
  // time mean and max, messages per second, latency p50/p99/max, or "-"
  // without messages), then the counts start again. The latencies measured
  // since the previous report are the ones summarised.
  std::string Report(TClock::time_point now);

  // The start-up line --stats prints once: the first frame's swap after the
  // program's start, and the steps on the way (main entered, the window
  // shown, the model ready, the first frame begun and drawn).
  static std::string StartUpLine(TClock::time_point started, TClock::time_point mainEntered, TClock::time_point shown,
                                 TClock::time_point modelReady, TClock::time_point frameStart,
                                 TClock::time_point frameEnd);

  // The p-th percentile (0..100, nearest rank) of `values`, which it sorts; 0
  // for none.
  static double Percentile(std::vector<double>& values, double p);

 private:
  TClock::time_point FSince{};
  bool FStarted = false;
  int FFrames = 0;
  int FMessages = 0;
  double FFrameTotal = 0, FFrameMax = 0;     // milliseconds
  std::vector<TClock::time_point> FWaiting;  // arrivals not yet shown (one per message batch)
  std::vector<int> FWaitingCounts;
  std::vector<double> FLatencies;  // milliseconds, one per message shown
};

}  // namespace quillo
