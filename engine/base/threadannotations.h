// Lock annotations for clang's thread-safety analysis: which mutex guards a
// member (LUMEN_GUARDED_BY), which a function needs held (LUMEN_REQUIRES) or
// takes and lets go (LUMEN_ACQUIRE, LUMEN_RELEASE). Built with clang and
// -Wthread-safety, an access to a guarded member without its mutex held is
// a warning; under GCC every macro is empty and the build is as without them.
//
// The analysis only follows mutexes whose type is annotated as a capability.
// The standard library's std::mutex is not (libstdc++), so guarded members
// name a TMutex or TRecursiveMutex (annotatedmutex.h), taken through
// TLockGuard or TUniqueLock. To check a file by hand:
//   clang++ -std=c++20 -I. -fsyntax-only -Wthread-safety server/sessions.cpp
#pragma once

#if defined(__clang__)
#define LUMEN_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define LUMEN_THREAD_ANNOTATION(x)
#endif

// A type that is a lock ("mutex").
#define LUMEN_CAPABILITY(name) LUMEN_THREAD_ANNOTATION(capability(name))
// A type whose objects hold a lock for their lifetime.
#define LUMEN_SCOPED_CAPABILITY LUMEN_THREAD_ANNOTATION(scoped_lockable)
// A member read or written only with the mutex held.
#define LUMEN_GUARDED_BY(mutex) LUMEN_THREAD_ANNOTATION(guarded_by(mutex))
// A pointer member whose target is read or written only with the mutex held.
#define LUMEN_PT_GUARDED_BY(mutex) LUMEN_THREAD_ANNOTATION(pt_guarded_by(mutex))
// A function called with the mutexes held.
#define LUMEN_REQUIRES(...) LUMEN_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function called without the mutexes held (it takes them itself).
#define LUMEN_EXCLUDES(...) LUMEN_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// A function that takes or lets go of the mutexes (none named: the object's
// own).
#define LUMEN_ACQUIRE(...) LUMEN_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define LUMEN_RELEASE(...) LUMEN_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// A function that takes the mutexes when it answers `result`.
#define LUMEN_TRY_ACQUIRE(...) LUMEN_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// A function that answers the given mutex.
#define LUMEN_RETURN_CAPABILITY(mutex) LUMEN_THREAD_ANNOTATION(lock_returned(mutex))
// A function the analysis leaves alone: its locking is beyond what the
// annotations say (a mutex chosen at run time); its comment says what holds.
#define LUMEN_NO_THREAD_SAFETY_ANALYSIS LUMEN_THREAD_ANNOTATION(no_thread_safety_analysis)
