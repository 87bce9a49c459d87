// Clang's thread-safety attributes, so that the compiler checks which lock
// guards which member (scripts/check-thread-safety.sh builds with
// -Wthread-safety -Werror). Other compilers see nothing: the macros are empty.
//   GUARDED_BY(mu)   a member read or written only with `mu` held
//   REQUIRES(mu)     a function called only with `mu` held
//   EXCLUDES(mu)     a function that takes `mu` itself: never call it with `mu` held
//   ACQUIRE / RELEASE, CAPABILITY, SCOPED_CAPABILITY: for the lock types (base/mutex.h)
// Threads: any (declarations only).
#pragma once

#if defined(__clang__)
#define LUMOTRA_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define LUMOTRA_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) LUMOTRA_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY LUMOTRA_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) LUMOTRA_THREAD_ATTRIBUTE(guarded_by(x))
#define REQUIRES(...) LUMOTRA_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) LUMOTRA_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) LUMOTRA_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) LUMOTRA_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
