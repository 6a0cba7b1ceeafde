// The live session on the toolkit's event loop: its sockets watched for
// datagrams, the motor link's bursts applied when they are due (a timeout
// for then). Made once the session has started; what it watched and waited
// for goes when it does.
#pragma once

#include <chrono>
#include <functional>

#include "live/live_session.h"

namespace quillo {

class TLiveEvents {
 public:
  using TArrived = std::function<void(std::chrono::steady_clock::time_point arrival, int messages)>;
  // `arrived`: told of each read that brought messages (for the statistics).
  TLiveEvents(TLiveSession& session, TArrived arrived);
  ~TLiveEvents();
  TLiveEvents(const TLiveEvents&) = delete;
  TLiveEvents& operator=(const TLiveEvents&) = delete;

  // The link's burst applied when it is due, or a timeout for then.
  void Settle();

 private:
  static void Readable(int socket, void* events);
  static void SettleCallback(void* events);

  TLiveSession& FSession;
  TArrived FArrived;
};

}  // namespace quillo
