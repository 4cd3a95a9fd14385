#include "host/stop_signals.h"

#include <pthread.h>

namespace qorun::host {

StopSignals::StopSignals() {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
}

StopSignals::~StopSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

int StopSignals::Wait() const {
  int signal = 0;
  // sigwait fails only on a bad set; this one is good.
  while (sigwait(&signals_, &signal) != 0) {
  }
  return signal;
}

void StopSignals::Wake(std::thread& waiter) const { pthread_kill(waiter.native_handle(), SIGTERM); }

}  // namespace qorun::host
