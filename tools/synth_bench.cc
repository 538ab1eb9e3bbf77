// synth_bench: the FM emulators' cost, in CPU milliseconds per second of audio.
//
//   synth_bench [--paced] VGM [SECONDS [ROUNDS [EMULATOR...]]]
//
// Replays the register writes of a capture's VGM log (opl.vgm), looped end to end for SECONDS
// of audio (default 600), through each emulator (default: all of them) at the capture's 48,000
// Hz, ROUNDS times (default 5) in turn, and prints each emulator's median, fastest and slowest
// round. The synth is driven directly, never resting, so every second is computed: the figure
// is what a second costs while the chip sounds. CPU time is this thread's own.
//
// --paced renders as the window's audio device asks: a buffer of AudioOut::kBufferSamples at a
// time, each at its own wall time, so SECONDS take that long. A thread that wakes for a short
// burst a hundred times a second pays more per sample than one that runs flat out (1.4 to 2
// times as much on a virtual machine): this is the figure to compare the window's audio
// thread with. The wasm build (the page's synth, under Node.js) has no --paced: it is the
// figure to set beside the native one flat out.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifndef __EMSCRIPTEN__
#include "host/audio/audio_out.h"
#endif
#include "host/synth/opl_synth.h"
#include "host/synth/sample_time.h"
#include "platform/opl_write.h"

namespace {

constexpr int kRate = 48'000;
constexpr int64_t kVgmRate = 44'100;

struct Song {
  std::vector<osb::OplRegisterWrite> writes;
  int64_t length_us = 0;
};

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The YM3812 writes of a VGM file and its length; exits on anything else.
Song ReadVgm(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), {}};
  auto fail = [path](const char* why) {
    std::fprintf(stderr, "synth_bench: %s: %s\n", path, why);
    std::exit(1);
  };
  if (b.size() < 0x40 || std::string_view(reinterpret_cast<const char*>(b.data()), 4) != "Vgm ")
    fail("not a VGM file");
  const auto to_us = [](int64_t samples) { return samples * 1'000'000 / kVgmRate; };
  Song song;
  int64_t samples = 0;
  size_t at = 0x34 + Le32(b, 0x34);
  while (true) {
    if (at >= b.size()) fail("no end marker");
    const uint8_t op = b[at];
    if (op == 0x66) break;
    if (op == 0x5A && at + 2 < b.size()) {
      song.writes.push_back({to_us(samples), b[at + 1], b[at + 2]});
      at += 3;
    } else if (op == 0x61 && at + 2 < b.size()) {
      samples += b[at + 1] | b[at + 2] << 8;
      at += 3;
    } else if (op == 0x62 || op == 0x63) {
      samples += op == 0x62 ? 735 : 882;
      at += 1;
    } else if (op >= 0x70 && op <= 0x7F) {
      samples += (op & 0x0F) + 1;
      at += 1;
    } else {
      fail("a command other than YM3812 writes and waits");
    }
  }
  song.length_us = to_us(samples);
  if (song.writes.empty() || song.length_us <= 0) fail("no writes");
  return song;
}

// Under Node.js the wasm has no CPU clock of its own: the wall clock of a thread that never
// waits, on a core of its own, is the same figure.
double ThreadCpuSeconds() {
  timespec t{};
#ifdef __EMSCRIPTEN__
  clock_gettime(CLOCK_MONOTONIC, &t);
#else
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
#endif
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU seconds to render `seconds` of the song, looped, through one new synth: flat out, or
// `paced` in device buffers at their wall times.
double RenderOnce(std::string_view emulator, const Song& song, int64_t seconds, bool paced) {
  auto synth = osb::OplSynth::Create(emulator, kRate);
  if (!synth) {
    std::fprintf(stderr, "synth_bench: no emulator \"%.*s\"\n", static_cast<int>(emulator.size()),
                 emulator.data());
    std::exit(1);
  }
  const int64_t end_us = seconds * 1'000'000;
  std::vector<int16_t> out;
  out.reserve(static_cast<size_t>(song.length_us * kRate / 1'000'000 + kRate));
  [[maybe_unused]] const auto wall_start = std::chrono::steady_clock::now();
  const double start = ThreadCpuSeconds();
  for (int64_t base = 0; base < end_us; base += song.length_us) {
    for (const auto& w : song.writes) {
      if (base + w.time_us < end_us) synth->Write({base + w.time_us, w.reg, w.value});
    }
    const int64_t loop_end_us = std::min(base + song.length_us, end_us);
    if (!paced) {
      synth->RenderTo(osb::SampleAt(loop_end_us, kRate), out);
      out.clear();
      continue;
    }
#ifndef __EMSCRIPTEN__
    const int64_t loop_end = osb::SampleAt(loop_end_us, kRate);
    for (int64_t at = synth->SamplesRendered(); at < loop_end; at = synth->SamplesRendered()) {
      const int64_t until = std::min(at + osb::AudioOut::kBufferSamples, loop_end);
      std::this_thread::sleep_until(wall_start +
                                    std::chrono::microseconds(osb::TimeOfSample(at, kRate)));
      synth->RenderTo(until, out);
      out.clear();
    }
#endif
  }
  return ThreadCpuSeconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
  const bool paced = argc > 1 && std::string_view(argv[1]) == "--paced";
  if (paced) {
    --argc;
    ++argv;
  }
#ifdef __EMSCRIPTEN__
  if (paced) {
    std::fprintf(stderr, "synth_bench: no --paced in the wasm build\n");
    return 2;
  }
#endif
  if (argc < 2) {
    std::fprintf(stderr, "usage: synth_bench [--paced] VGM [SECONDS [ROUNDS [EMULATOR...]]]\n");
    return 2;
  }
  const Song song = ReadVgm(argv[1]);
  const int64_t seconds = argc > 2 ? std::atoll(argv[2]) : 600;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  if (seconds < 1 || rounds < 1) {
    std::fprintf(stderr, "synth_bench: SECONDS and ROUNDS are whole numbers above 0\n");
    return 2;
  }
  std::vector<std::string> emulators(argv + std::min(argc, 4), argv + argc);
  if (emulators.empty()) {
    for (auto name : osb::OplSynth::EmulatorNames()) emulators.emplace_back(name);
  }
  // Round by round, each emulator in turn: a load that comes and goes falls on all of them.
  std::vector<std::vector<double>> ms(emulators.size());
  for (int r = 0; r < rounds; ++r) {
    for (size_t e = 0; e < emulators.size(); ++e) {
      ms[e].push_back(RenderOnce(emulators[e], song, seconds, paced) * 1000.0 /
                      static_cast<double>(seconds));
    }
  }
  std::printf("%-8s %10s %10s %10s %14s\n", "emulator", "ms/s", "min", "max", "x real time");
  for (size_t e = 0; e < emulators.size(); ++e) {
    auto v = ms[e];
    std::sort(v.begin(), v.end());
    const double median =
        v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    std::printf("%-8s %10.2f %10.2f %10.2f %13.0fx\n", emulators[e].c_str(), median, v.front(),
                v.back(), 1000.0 / median);
  }
  return 0;
}
