#include "app/frame_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quillo {

namespace {

double Milliseconds(TFrameStats::TClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

void TFrameStats::MessagesArrived(TClock::time_point arrival, int count, bool shown) {
  if (count <= 0) return;
  FMessages += count;
  if (!shown) return;  // no frame will show them: waiting for one would only pile up
  FWaiting.push_back(arrival);
  FWaitingCounts.push_back(count);
}

void TFrameStats::FrameDrawn(TClock::time_point start, TClock::time_point end) {
  ++FFrames;
  const double time = Milliseconds(end - start);
  FFrameTotal += time;
  FFrameMax = std::max(FFrameMax, time);
  for (std::size_t i = 0; i < FWaiting.size(); ++i)
    FLatencies.insert(FLatencies.end(), static_cast<std::size_t>(FWaitingCounts[i]), Milliseconds(end - FWaiting[i]));
  FWaiting.clear();
  FWaitingCounts.clear();
}

double TFrameStats::Percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const double rank = std::ceil(p / 100 * static_cast<double>(values.size()));
  const auto index = static_cast<std::size_t>(std::clamp(rank, 1.0, static_cast<double>(values.size()))) - 1;
  return values[index];
}

std::string TFrameStats::Report(TClock::time_point now) {
  const double seconds = FStarted ? std::max(1e-3, Milliseconds(now - FSince) / 1000) : 1.0;
  char line[256];
  const double mean = FFrames > 0 ? FFrameTotal / FFrames : 0;
  int n = std::snprintf(line, sizeof line, "%.1f fps, frame %.2f ms mean %.2f ms max, %.0f messages/s",
                        FFrames / seconds, mean, FFrameMax, FMessages / seconds);
  if (FLatencies.empty()) {
    std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), ", latency -");
  } else {
    const double p50 = Percentile(FLatencies, 50), p99 = Percentile(FLatencies, 99), max = FLatencies.back();
    std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), ", latency p50 %.2f ms p99 %.2f ms max %.2f ms",
                  p50, p99, max);
  }
  FStarted = true;
  FSince = now;
  FFrames = FMessages = 0;
  FFrameTotal = FFrameMax = 0;
  FLatencies.clear();
  return line;
}

std::string TFrameStats::StartUpLine(TClock::time_point started, TClock::time_point mainEntered,
                                     TClock::time_point shown, TClock::time_point modelReady,
                                     TClock::time_point frameStart, TClock::time_point frameEnd) {
  const auto ms = [](auto from, auto to) { return std::chrono::duration<double, std::milli>(to - from).count(); };
  char line[512];
  std::snprintf(line, sizeof line,
                "start-up: the first frame was swapped %.0f ms after the program started (%.0f ms to main, "
                "%.0f ms until the window was shown, the model read meanwhile and ready %.0f ms after main, "
                "%.0f ms until the first frame began, %.0f ms drawing it: OpenGL set-up, picture upload)",
                ms(started, frameEnd), ms(started, mainEntered), ms(mainEntered, shown), ms(mainEntered, modelReady),
                ms(shown, frameStart), ms(frameStart, frameEnd));
  return line;
}

}  // namespace quillo
