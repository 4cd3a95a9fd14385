// SIGINT and SIGTERM taken by one waiting thread instead of ending the process.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "host/stop_signals.h"

namespace qorun::host {
namespace {

TEST(StopSignalsTest, TheWaiterTakesASignalToTheProcessOrItsWakeAndTheMaskComesBack) {
  {
    const StopSignals stop;
    int taken = 0;
    std::thread waiter([&] { taken = stop.Wait(); });
    // Blocked in every thread of the test: only the waiter can take it.
    ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
    waiter.join();
    EXPECT_EQ(taken, SIGINT);

    std::thread woken([&] { taken = stop.Wait(); });
    stop.Wake(woken);
    woken.join();
    EXPECT_EQ(taken, SIGTERM);
  }
  sigset_t now;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &now), 0);
  EXPECT_FALSE(sigismember(&now, SIGINT));
  EXPECT_FALSE(sigismember(&now, SIGTERM));
}

}  // namespace
}  // namespace qorun::host
