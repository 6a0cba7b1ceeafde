#include "app/live_events.h"

#include <FL/Fl.H>

#include <algorithm>

namespace quillo {

TLiveEvents::TLiveEvents(TLiveSession& session, TArrived arrived) : FSession(session), FArrived(std::move(arrived)) {
  for (int socket : FSession.Link().Descriptors()) Fl::add_fd(socket, FL_READ, Readable, this);
}

TLiveEvents::~TLiveEvents() {
  for (int socket : FSession.Link().Descriptors()) Fl::remove_fd(socket);
  Fl::remove_timeout(SettleCallback, this);
}

void TLiveEvents::Readable(int socket, void* events) {
  auto* self = static_cast<TLiveEvents*>(events);
  const auto arrival = std::chrono::steady_clock::now();
  const TLiveSession::TRead read = self->FSession.Readable(socket, arrival);
  if (read.Messages.empty()) return;
  self->FArrived(arrival, static_cast<int>(read.Messages.size()));
  self->Settle();
}

void TLiveEvents::Settle() {
  Fl::remove_timeout(SettleCallback, this);
  const auto now = std::chrono::steady_clock::now();
  if (const std::optional<TLiveModel::TClock::time_point> due = FSession.Live().Settle(now))
    Fl::add_timeout(std::max(1e-4, std::chrono::duration<double>(*due - now).count()), SettleCallback, this);
}

void TLiveEvents::SettleCallback(void* events) { static_cast<TLiveEvents*>(events)->Settle(); }

}  // namespace quillo
