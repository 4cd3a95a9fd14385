#pragma once

#include <signal.h>

#include <thread>

namespace qorun::host {

// SIGINT and SIGTERM kept from the default action that kills the process and
// handed to one thread that waits for them, so that a server can stop as it
// chooses. While one lives, the signals are blocked in the thread that made
// it and in every thread that thread starts; its end restores the mask.
class StopSignals {
 public:
  StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  ~StopSignals();

  // Waits for SIGINT or SIGTERM, sent to the process or (Wake) to the calling
  // thread, and gives which.
  int Wait() const;

  // Ends the Wait of `waiter`, a thread started while this lives, as if the
  // process had been sent SIGTERM.
  void Wake(std::thread& waiter) const;

 private:
  sigset_t signals_{};
  sigset_t previous_{};
};

}  // namespace qorun::host
