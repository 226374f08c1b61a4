// Bands of an image run on a set of threads kept for the whole benchmark, as a host's worker
// pool does: starting a thread per band per iteration would add its start and join to every
// timed round. Band 0 runs on the calling thread, bands 1..n-1 on the workers.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <time.h>
#include <vector>

namespace zolbench {

class BandPool {
 public:
  explicit BandPool(uint32_t threads) : threads_(threads ? threads : 1) {
    for (uint32_t i = 1; i < threads_; ++i) workers_.emplace_back([this, i] { Work(i); });
  }
  ~BandPool() {
    stop_.store(true);
    generation_.fetch_add(1);
    generation_.notify_all();
    for (std::thread& t : workers_) t.join();
  }
  BandPool(const BandPool&) = delete;
  BandPool& operator=(const BandPool&) = delete;

  uint32_t Threads() const { return threads_; }

  // Runs band(i) for every i in 0..Threads()-1 and returns when all have returned.
  void Run(const std::function<void(uint32_t)>& band) {
    if (threads_ == 1) {
      band(0);
      return;
    }
    job_ = &band;
    pending_.store(threads_ - 1);
    generation_.fetch_add(1);
    generation_.notify_all();
    band(0);
    for (uint32_t p = SpinWhile(pending_, threads_ - 1); p != 0; p = pending_.load()) pending_.wait(p);
  }

  // Runs an empty round, so that the workers are awake and spinning when the next Run starts:
  // a round timed right after it measures the bands, not the system's wake-up of sleeping
  // threads (on a virtual machine a halted processor can take a good part of a millisecond
  // to answer, more than a band of a small image takes).
  void Wake() {
    Run([](uint32_t) {});
  }

 private:
  // Spins a short while for the value to move off `old` before the caller sleeps on it: a worker
  // woken through the system for every round adds the wake-up to each band, which at eight
  // threads is a good part of a band's time.
  template <class T>
  static T SpinWhile(const std::atomic<T>& a, T old) {
    T v = a.load();
    for (int i = 0; i < 20000 && v == old; ++i) {
      __builtin_ia32_pause();
      v = a.load();
    }
    return v;
  }

  void Work(uint32_t index) {
    uint64_t seen = 0;
    for (;;) {
      if (SpinWhile(generation_, seen) == seen) generation_.wait(seen);
      seen = generation_.load();
      if (stop_.load()) return;
      (*job_)(index);
      if (pending_.fetch_sub(1) == 1) pending_.notify_one();
    }
  }

  const uint32_t threads_;
  std::vector<std::thread> workers_;
  std::atomic<uint64_t> generation_{0};
  std::atomic<uint32_t> pending_{0};
  std::atomic<bool> stop_{false};
  const std::function<void(uint32_t)>* job_ = nullptr;
};

// The calling thread's processor time, in nanoseconds. Summed over the bands of a round it tells
// whether more threads cost more work per image (contention) or only wait for processors.
inline int64_t ThreadCpuNanos() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Adds the processor time of each band run through it.
class CpuTally {
 public:
  template <class F>
  void Measure(F&& f) {
    const int64_t start = ThreadCpuNanos();
    f();
    nanos_.fetch_add(ThreadCpuNanos() - start, std::memory_order_relaxed);
  }
  // Milliseconds of processor time per round, all threads together.
  double MillisecondsPer(double rounds) const {
    return rounds > 0 ? double(nanos_.load()) / 1e6 / rounds : 0.0;
  }

 private:
  std::atomic<int64_t> nanos_{0};
};

// The machine's own ceiling for a band split: integer work with eight independent chains per
// step (as a kernel keeps several execution units busy), touching no memory and sharing
// nothing. Timed on one thread and split over a pool, it shows how much the processors slow
// each other down when they are all busy (on a virtual machine whose processors share physical
// cores, such work scales less than a single dependent chain does).
inline uint64_t ThroughputLoop(uint64_t steps) {
  uint64_t a = 1, b = 2, c = 3, d = 4, e = 5, f = 6, g = 7, h = 8;
  for (uint64_t i = 0; i < steps; ++i) {
    a += i;
    b ^= a;
    c += b;
    d ^= c;
    e += i * 3;
    f ^= e;
    g += f;
    h ^= g;
    asm volatile("" : "+r"(a), "+r"(b), "+r"(c), "+r"(d), "+r"(e), "+r"(f), "+r"(g), "+r"(h));
  }
  return a + b + c + d + e + f + g + h;
}

// Rows first .. first + rows - 1 of band i when height rows are split into n bands.
struct Band {
  uint32_t first = 0, rows = 0;
};
inline Band BandOf(uint32_t i, uint32_t n, uint32_t height) {
  const uint32_t size = (height + n - 1) / n;
  const uint32_t first = i * size;
  if (first >= height) return {height, 0};
  return {first, height - first < size ? height - first : size};
}

}  // namespace zolbench
