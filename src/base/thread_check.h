// Checks that a method runs on the thread its object belongs to. Compiled in
// debug and sanitizer builds (LUMOTRA_CHECK_THREADS), where a wrong thread
// aborts with the method's name; release builds pay nothing.
// Threads: any.
#pragma once

namespace lumotra {

// Prints "<what> called off its owner thread" and aborts when `on_owner` is false.
void CheckOwnerThread(bool on_owner, const char* what);

#ifdef LUMOTRA_CHECK_THREADS
inline constexpr bool kThreadChecks = true;
#else
inline constexpr bool kThreadChecks = false;
#endif
}  // namespace lumotra

#ifdef LUMOTRA_CHECK_THREADS
// `loop` is the OwnerLoop whose thread owns the object.
#define LUMOTRA_ASSERT_OWNER_THREAD(loop) ::lumotra::CheckOwnerThread((loop).IsOwnerThread(), __func__)
#else
#define LUMOTRA_ASSERT_OWNER_THREAD(loop) ((void)0)
#endif
