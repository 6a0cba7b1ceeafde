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

// The message that takes a client from pose `from` (none: nothing yet) to `to`.
std::string PoseMessage(const TPoseFrame* from, const TPoseFrame& to) {
  std::string out = "{\"type\":\"pose\",\"seq\":" + std::to_string(to.Seq) + ",\"bones\":[";
  const bool sameBones = from != nullptr && from->Bones.size() == to.Bones.size();
  bool first = true;
  for (std::size_t k = 0; k < to.Bones.size(); ++k) {
    if (sameBones && SameBone(from->Bones[k], to.Bones[k])) continue;
    out += first ? "[" : ",[";
    first = false;
    out += std::to_string(k);
    for (const float v : to.Bones[k].Translation) out += ',', AppendNumber(out, v);
    for (const float v : to.Bones[k].Rotation) out += ',', AppendNumber(out, v);
    out += ']';
  }
  out += ']';
  if (from == nullptr || from->Position != to.Position) {
    out += ",\"position\":[";
    for (std::size_t k = 0; k < 3; ++k) {
      if (k > 0) out += ',';
      AppendNumber(out, to.Position[k]);
    }
    out += ']';
  }
  bool firstMotor = true;
  for (const auto& [motor, position] : to.Motors) {
    if (from != nullptr) {
      const auto known = from->Motors.find(motor);
      if (known != from->Motors.end() && known->second == position) continue;
    }
    out += firstMotor ? ",\"motors\":[[" : ",[";
    firstMotor = false;
    out += std::to_string(motor) + "," + std::to_string(position) + "]";
  }
  if (!firstMotor) out += ']';
  out += '}';
  return out;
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

void TPoseStream::AddClient(int client, TWebClock::time_point joined) {
  TClient c;
  c.Joined = joined;
  FClients[client] = std::move(c);
}

void TPoseStream::RemoveClient(int client) { FClients.erase(client); }

std::optional<TWebClock::time_point> TPoseStream::Due(int client) const {
  const auto found = FClients.find(client);
  if (found == FClients.end() || !FLatest) return std::nullopt;
  const TClient& c = found->second;
  if (c.Writing || (c.Sent && c.Sent->Seq >= FLatest->Seq)) return std::nullopt;
  return c.Sent ? c.LastSend + FPeriod : TWebClock::time_point{};
}

std::shared_ptr<const std::string> TPoseStream::Next(int client, TWebClock::time_point now) {
  const std::optional<TWebClock::time_point> due = Due(client);
  if (!due || now < *due) return nullptr;
  TClient& c = FClients[client];
  const std::uint64_t from = c.Sent ? c.Sent->Seq : 0;
  if (!FMemo || FMemoFrom != from || FMemoTo != FLatest->Seq) {
    FMemo = std::make_shared<const std::string>(PoseMessage(c.Sent.get(), *FLatest));
    FMemoFrom = from;
    FMemoTo = FLatest->Seq;
  }
  c.Sent = FLatest;
  c.Unshown.push_back(FLatest->Seq);
  if (c.Unshown.size() > kUnshown) c.Unshown.pop_front();
  c.Writing = true;
  c.LastSend = now;
  return FMemo;
}

void TPoseStream::Written(int client, TWebClock::time_point now) {
  const auto found = FClients.find(client);
  if (found == FClients.end()) return;
  found->second.Writing = false;
  if (!found->second.Sent) return;
  if (const auto arrival = ArrivalSince(found->second.Sent->Seq, found->second.Joined))
    FSent.Add(std::chrono::duration<double, std::milli>(now - *arrival).count());
}

std::optional<TWebClock::time_point> TPoseStream::ArrivalOf(std::uint64_t seq) const {
  // Sequence numbers rise: the arrivals are sorted by them.
  const auto found = std::lower_bound(FArrivals.begin(), FArrivals.end(), seq,
                                      [](const auto& arrival, std::uint64_t s) { return arrival.first < s; });
  if (found == FArrivals.end() || found->first != seq) return std::nullopt;
  return found->second;
}

std::optional<TWebClock::time_point> TPoseStream::ArrivalSince(std::uint64_t seq, TWebClock::time_point joined) const {
  const auto arrival = ArrivalOf(seq);
  if (!arrival || *arrival < joined) return std::nullopt;
  return arrival;
}

std::optional<double> TPoseStream::Shown(int client, std::uint64_t seq, TWebClock::time_point now) {
  const auto found = FClients.find(client);
  if (found == FClients.end()) return std::nullopt;
  std::deque<std::uint64_t>& unshown = found->second.Unshown;
  const auto sent = std::find(unshown.begin(), unshown.end(), seq);
  if (sent == unshown.end()) return std::nullopt;
  // A page shows the newest pose it has: the ones sent before it are passed over.
  unshown.erase(unshown.begin(), sent + 1);
  const auto arrival = ArrivalSince(seq, found->second.Joined);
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
  std::vector<double> samples(FSamples.begin(), FSamples.end());
  const double at = std::clamp(p, 0.0, 100.0) / 100 * static_cast<double>(samples.size() - 1);
  const auto nth = samples.begin() + std::lround(at);
  std::nth_element(samples.begin(), nth, samples.end());
  return *nth;
}

}  // namespace quillo
