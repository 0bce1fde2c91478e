// Counts the heap allocations of a benchmark program, so that a figure can
// show how many allocations its loop makes per record. Include it from one
// source file of a benchmark executable only: it replaces the global
// operators new and delete.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

inline std::atomic<uint64_t> gAllocations{0};

// Kept out of line, like the operators delete below: once inlined, g++ pairs
// the malloc inside with a library operator delete and warns of a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
