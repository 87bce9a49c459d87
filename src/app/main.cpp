// Process entry: foreground run until SIGINT or SIGTERM.
#include <csignal>
#include <thread>

#include "core/lumotra.h"
#include "core/owner_loop.h"

int main() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  lumotra::OwnerLoop loop;
  std::thread waiter([&] {
    int sig = 0;
    sigwait(&signals, &sig);
    loop.Quit();
  });
  {
    lumotra::TLumotra coordinator(loop);
    loop.Run();
  }
  waiter.join();
  return 0;
}
