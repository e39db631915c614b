// Codec speed, and the cost of reading framed replies of several sizes over a loopback
// socket (the reader grows its buffer as bytes arrive instead of reserving the announced
// length up front; these figures show what that costs).
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>

#include "comm/comm.h"
#include "comm/frame.h"
#include "handler/connection.h"
#include "net/tcp.h"

namespace {

void BM_EncodeCommand(benchmark::State& state) {
  comm::Command cmd{.command = "set", .args = {"user:1000:name", std::string(state.range(0), 'v')}};
  std::string out;
  for (auto _ : state) {
    out.clear();
    benchmark::DoNotOptimize(comm::Encode(cmd, &out));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_EncodeCommand)->Arg(16)->Arg(4096)->Arg(1 << 20);

void BM_DecodeResponse(benchmark::State& state) {
  comm::Response r{.client_id = "c1", .status = "Ok", .result = std::string(state.range(0), 'r')};
  std::string payload;
  (void)comm::Encode(r, &payload);
  comm::Response out;
  for (auto _ : state) benchmark::DoNotOptimize(comm::Decode(payload, &out));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(payload.size()));
}
BENCHMARK(BM_DecodeResponse)->Arg(16)->Arg(4096)->Arg(1 << 20);

// A peer that answers every byte it reads with one whole frame of the given size.
void BM_ReadFrame(benchmark::State& state) {
  auto listener = net::TcpListener::Listen("127.0.0.1", "0");
  if (!listener.ok()) {
    state.SkipWithError(listener.status().message().c_str());
    return;
  }
  std::string payload;
  (void)comm::Encode(comm::Response{.status = "Ok", .result = std::string(state.range(0), 'r')}, &payload);
  std::string frame;
  comm::AppendFrameHeader(static_cast<uint32_t>(payload.size()), &frame);
  frame += payload;
  std::thread server([&] {
    auto conn = (*listener)->Accept();
    if (!conn.ok()) return;
    char c;
    for (;;) {
      auto got = (*conn)->Read(&c, 1);
      if (!got.ok() || *got == 0) return;
      if (!(*conn)->WriteAll(frame).ok()) return;
    }
  });
  auto tcp = net::TcpConn::Dial("127.0.0.1:" + std::to_string((*listener)->Port()));
  if (!tcp.ok()) {
    state.SkipWithError(tcp.status().message().c_str());
    (*listener)->Close().IgnoreError();
    server.join();
    return;
  }
  auto conn = handler::NewConnection(std::move(tcp.value()), "");
  for (auto _ : state) {
    if (!conn->Conn()->WriteAll("x").ok()) break;
    comm::Response resp;
    if (!conn->Read(&resp).ok()) {
      state.SkipWithError("read failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.size()));
  conn->Close().IgnoreError();
  server.join();
}
BENCHMARK(BM_ReadFrame)->Arg(64)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
