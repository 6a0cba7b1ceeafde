// What the web view's clients are sent: the newest pose only, what changed
// since each client's last message, at most MaxRate messages a second per
// client, and never more than one message waiting per client (a slow client
// gets the latest pose; the ones in between are dropped). Pure: the caller
// gives the clock and does the writing.
//
// A pose message is JSON text:
//   {"type":"pose","seq":N,"bones":[[K,TX,TY,TZ,QX,QY,QZ,QW],...],
//    "position":[X,Y,Z],"motors":[[M,P],...]}
// where bone K is node K + 1 of the served .glb (gltf_pose.h), its local
// translation and rotation (x, y, z, w); "position" the model's position
// (our +Z up model space turned +Y up as the root node does) and "motors" the
// positions motors were last set to; each list holds only what changed since
// the client's previous message ("position" and "motors" are left out when
// nothing did), the first message everything.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/gltf_pose.h"

namespace quillo {

using TWebClock = std::chrono::steady_clock;

struct TPoseFrame {
  std::uint64_t Seq = 0;                          // rises with every published frame
  std::optional<TWebClock::time_point> Arrival;   // when the newest motor message behind it was read
  std::vector<TGltfNodePose> Bones;               // in the written file's order
  std::array<float, 3> Position{0, 0, 0};         // glTF's axes
  std::map<std::uint32_t, std::int32_t> Motors;   // the last position of every motor set so far
};

// The last 10000 latencies, milliseconds, and their percentiles (each a
// linear-time selection over a copy: callers that serve them often keep
// the figures, as the web server does once a second).
class TLatencyWindow {
 public:
  void Add(double ms);
  // The p-th percentile (0..100), nearest rank; 0 when there are none.
  double Percentile(double p) const;
  std::size_t Size() const { return FSamples.size(); }

 private:
  std::deque<double> FSamples;
};

class TPoseStream {
 public:
  explicit TPoseStream(double maxRate = 60);

  // The newest pose; its Seq must be above the previous one's.
  void Publish(std::shared_ptr<const TPoseFrame> frame);
  const std::shared_ptr<const TPoseFrame>& Latest() const { return FLatest; }

  // Clients by a number of the caller's choosing; `joined` is when it
  // connected: only poses whose motor message came later count towards its
  // latency (an old pose sent to a new page says nothing of the link).
  void AddClient(int client, TWebClock::time_point joined = {});
  void RemoveClient(int client);
  std::size_t Clients() const { return FClients.size(); }

  // The message to write to `client` now, or nothing: when its previous
  // message was written, a newer pose than it has seen exists, and its last
  // message is 1 / MaxRate old. Marks the message as being written. Clients
  // at the same pose share one text (made once); it stays valid while held.
  std::shared_ptr<const std::string> Next(int client, TWebClock::time_point now);
  // The client's message was written at `now`: it may be sent the next. The
  // time from its pose's newest motor message to then, when known, is kept
  // in SentLatency (the server's own share of the way to the screen).
  void Written(int client, TWebClock::time_point now);
  // When `client` may be sent its next message (now or later), if a newer
  // pose than it has seen exists; nothing while one is being written or
  // when it is up to date.
  std::optional<TWebClock::time_point> Due(int client) const;

  // `client` reports it showed pose `seq` at `now`: the time from the pose's
  // newest motor message to then, kept in ShownLatency. Taken only for a
  // pose this client was sent, once, and only when that pose's message came
  // after it joined (the last 4096 poses' arrivals are remembered); a report
  // for anything else is ignored (nothing returned). Bounded work whatever
  // a client sends: at most kUnshown poses per client are waiting.
  std::optional<double> Shown(int client, std::uint64_t seq, TWebClock::time_point now);
  static constexpr std::size_t kUnshown = 8;
  const TLatencyWindow& ShownLatency() const { return FShown; }
  const TLatencyWindow& SentLatency() const { return FSent; }

 private:
  struct TClient {
    std::shared_ptr<const TPoseFrame> Sent;  // the pose its last message brought it to; none before the first
    bool Writing = false;
    TWebClock::time_point LastSend{};
    TWebClock::time_point Joined{};
    std::deque<std::uint64_t> Unshown;  // poses sent and not yet reported shown, oldest first
  };
  TWebClock::duration FPeriod;
  std::shared_ptr<const TPoseFrame> FLatest;
  std::map<int, TClient> FClients;
  std::deque<std::pair<std::uint64_t, TWebClock::time_point>> FArrivals;  // seq -> arrival, oldest first
  TLatencyWindow FShown, FSent;
  // The last message made: from the pose FMemoFrom (0: none) to FMemoTo.
  std::uint64_t FMemoFrom = 0, FMemoTo = 0;
  std::shared_ptr<const std::string> FMemo;

  std::optional<TWebClock::time_point> ArrivalOf(std::uint64_t seq) const;
  // The arrival of `seq` when it came after `joined`.
  std::optional<TWebClock::time_point> ArrivalSince(std::uint64_t seq, TWebClock::time_point joined) const;
};

}  // namespace quillo
