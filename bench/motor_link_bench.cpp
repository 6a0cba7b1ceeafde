// Motor messages over loopback into the link and the posing pipeline: a
// sender floods 200,000 datagrams; the receiver drains and applies them one
// message at a time or in batches (one pose per batch).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "live/motor_socket.h"
#include "doll/motor_datagram.h"
#include "synthetic_doll.h"

namespace {

using namespace quillo;

constexpr int kMessages = 200000;
constexpr int kWindow = 2000;  // messages the sender may be ahead, so that none is dropped

void Flood(benchmark::State& state, bool batching) {
  bench::TSyntheticDoll doll;
  const int port = 30000 + static_cast<int>(getpid() % 20000);
  TMotorSocket link(port);
  const int in = link.Descriptors().front();
  for (auto _ : state) {
    std::atomic<int> handled{0};
    std::thread sender([&] {
      const int out = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<std::uint16_t>(port));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      for (int i = 0; i < kMessages; ++i) {
        while (i - handled.load(std::memory_order_acquire) > kWindow) std::this_thread::yield();
        const std::string datagram = EncodeMotorDatagram(static_cast<std::uint32_t>(i % 22), 64 + i % 128);
        sendto(out, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
      }
      close(out);
    });
    std::vector<TMotorMessage> batch;
    std::vector<TJointValue> joints;  // none are sent
    while (handled.load() < kMessages) {
      pollfd wait{in, POLLIN, 0};
      poll(&wait, 1, 100);
      batch.clear();
      link.Drain(in, batch, joints);
      if (batching) {
        WMMotorBatch(doll, batch, [](const std::exception&) {});
      } else {
        for (TMotorMessage& message : batch) WMMotor(doll, message);
      }
      handled.fetch_add(static_cast<int>(batch.size()), std::memory_order_release);
    }
    sender.join();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_MotorLinkOneByOne(benchmark::State& state) { Flood(state, false); }
BENCHMARK(BM_MotorLinkOneByOne)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_MotorLinkBatched(benchmark::State& state) { Flood(state, true); }
BENCHMARK(BM_MotorLinkBatched)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
