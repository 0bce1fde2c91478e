// LUMEN_ASSERT(condition): an invariant the code states, checked where it
// must hold. A failed check prints the file, the line and the condition to
// standard error and aborts the process: it marks a fault of the program
// itself, never of the data it reads (a damaged file raises its engine
// error instead).
//
// Checks run in Debug builds (no NDEBUG) and in sanitized builds of any
// type (the build defines LUMEN_ASSERTS there); in a Release build the
// condition is neither compiled into code nor evaluated. Keep conditions
// cheap and free of side effects: a check on a hot path costs a comparison
// or two, a check that walks a page or a chain belongs where that walk is
// already paid for (a split, a flush).
#pragma once

namespace tolvan {

// Prints "file:line: invariant failed: condition" and aborts.
[[noreturn]] void AssertFailed(const char* condition, const char* file, int line);

}  // namespace tolvan

#if !defined(NDEBUG) || defined(LUMEN_ASSERTS)

#define LUMEN_ASSERTS_ON 1

// Variadic, so that a condition with a comma (a template's arguments) needs
// no parentheses of its own.
#define LUMEN_ASSERT(...) \
  ((__VA_ARGS__) ? static_cast<void>(0) : ::tolvan::AssertFailed(#__VA_ARGS__, __FILE__, __LINE__))

#else

#define LUMEN_ASSERTS_ON 0

// Not evaluated; it only keeps the names the condition uses in use.
#define LUMEN_ASSERT(...) static_cast<void>(sizeof((__VA_ARGS__) ? 1 : 0))

#endif
