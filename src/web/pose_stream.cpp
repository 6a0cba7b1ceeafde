#include "web/pose_stream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace quillo {

namespace {

constexpr std::size_t kArrivals = 4096, kSamples = 10000;

void AppendNumber(std::string& out, double value) {
  char text[32];
  const int n = std::isfinite(value) ? std::snprintf(text, sizeof text, "%.7g", value) : std::snprintf(text, sizeof text, "0");
  out.append(text, static_cast<std::size_t>(n));
}

bool SameBone(const TGltfNodePose& a, const TGltfNodePose& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

TPoseStream::TPoseStream(double maxRate)
    : FPeriod(std::chrono::duration_cast<TWebClock::duration>(std::chrono::duration<double>(1.0 / maxRate))) {}

void TPoseStream::Publish(std::shared_ptr<const TPoseFrame> frame) {
  if (frame->Arrival) {
    FArrivals.emplace_back(frame->Seq, *frame->Arrival);
    if (FArrivals.size() > kArrivals) FArrivals.pop_front();
  }
  FLatest = std::move(frame);
}

void TPoseStream::AddClient(int client) { FClients[client] = TClient{}; }

void TPoseStream::RemoveClient(int client) { FClients.erase(client); }

std::optional<TWebClock::time_point> TPoseStream::Due(int client) const {
  const auto found = FClients.find(client);
  if (found == FClients.end() || !FLatest) return std::nullopt;
  const TClient& c = found->second;
  if (c.Writing || (c.Sent && c.SentSeq >= FLatest->Seq)) return std::nullopt;
  return c.Sent ? c.LastSend + FPeriod : TWebClock::time_point{};
}

std::optional<std::string> TPoseStream::Next(int client, TWebClock::time_point now) {
  const std::optional<TWebClock::time_point> due = Due(client);
  if (!due || now < *due) return std::nullopt;
  TClient& c = FClients[client];
  const TPoseFrame& frame = *FLatest;
  std::string out = "{\"type\":\"pose\",\"seq\":" + std::to_string(frame.Seq) + ",\"bones\":[";
  bool first = true;
  c.Bones.resize(frame.Bones.size());
  for (std::size_t k = 0; k < frame.Bones.size(); ++k) {
    if (c.Sent && SameBone(c.Bones[k], frame.Bones[k])) continue;
    c.Bones[k] = frame.Bones[k];
    out += first ? "[" : ",[";
    first = false;
    out += std::to_string(k);
    for (const float v : frame.Bones[k].Translation) out += ',', AppendNumber(out, v);
    for (const float v : frame.Bones[k].Rotation) out += ',', AppendNumber(out, v);
    out += ']';
  }
  out += ']';
  if (!c.Sent || c.Position != frame.Position) {
    c.Position = frame.Position;
    out += ",\"position\":[";
    for (std::size_t k = 0; k < 3; ++k) {
      if (k > 0) out += ',';
      AppendNumber(out, frame.Position[k]);
    }
    out += ']';
  }
  std::string motors;
  for (const auto& [motor, position] : frame.Motors) {
    const auto known = c.Motors.find(motor);
    if (known != c.Motors.end() && known->second == position) continue;
    c.Motors[motor] = position;
    motors += (motors.empty() ? "[" : ",[") + std::to_string(motor) + "," + std::to_string(position) + "]";
  }
  if (!motors.empty()) out += ",\"motors\":[" + motors + "]";
  out += '}';
  c.SentSeq = frame.Seq;
  c.Sent = true;
  c.Writing = true;
  c.LastSend = now;
  return out;
}

void TPoseStream::Written(int client, TWebClock::time_point now) {
  const auto found = FClients.find(client);
  if (found == FClients.end()) return;
  found->second.Writing = false;
  if (const auto arrival = ArrivalOf(found->second.SentSeq))
    FSent.Add(std::chrono::duration<double, std::milli>(now - *arrival).count());
}

std::optional<TWebClock::time_point> TPoseStream::ArrivalOf(std::uint64_t seq) const {
  // Sequence numbers rise: the arrivals are sorted by them.
  const auto found = std::lower_bound(FArrivals.begin(), FArrivals.end(), seq,
                                      [](const auto& arrival, std::uint64_t s) { return arrival.first < s; });
  if (found == FArrivals.end() || found->first != seq) return std::nullopt;
  return found->second;
}

std::optional<double> TPoseStream::Shown(std::uint64_t seq, TWebClock::time_point now) {
  const auto arrival = ArrivalOf(seq);
  if (!arrival) return std::nullopt;
  const double ms = std::chrono::duration<double, std::milli>(now - *arrival).count();
  FShown.Add(ms);
  return ms;
}

void TLatencyWindow::Add(double ms) {
  FSamples.push_back(ms);
  if (FSamples.size() > kSamples) FSamples.pop_front();
}

double TLatencyWindow::Percentile(double p) const {
  if (FSamples.empty()) return 0;
  std::vector<double> sorted(FSamples.begin(), FSamples.end());
  std::sort(sorted.begin(), sorted.end());
  const double at = std::clamp(p, 0.0, 100.0) / 100 * static_cast<double>(sorted.size() - 1);
  return sorted[static_cast<std::size_t>(std::lround(at))];
}

}  // namespace quillo
