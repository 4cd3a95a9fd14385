#include "host/terminal_console.h"

#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

namespace qorun::host {
namespace {

// Long enough that a key still held down from before the report is let go
// and then discarded with the rest of the keys typed ahead.
constexpr timespec kPauseBeforeKeyWait{0, 300'000'000};

constexpr std::array kEndingSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What a signal handler needs to put the terminal back.
termios g_saved_settings{};
volatile std::sig_atomic_t g_settings_changed = 0;

extern "C" void RestoreTerminalAndEnd(int signal_number) {
  if (g_settings_changed != 0) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_settings);
  // SA_RESETHAND has restored the default action: raising again ends the
  // process as the signal asks, once this handler returns.
  ::raise(signal_number);
}

// Raw, unechoed input for the span of one key wait.
class KeyWaitMode {
 public:
  KeyWaitMode() {
    if (::tcgetattr(STDIN_FILENO, &g_saved_settings) != 0) return;
    struct sigaction action {};
    action.sa_handler = RestoreTerminalAndEnd;
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
      ::sigaction(kEndingSignals[i], &action, &previous_[i]);
    }
    termios raw = g_saved_settings;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g_settings_changed = 1;
    active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }

  ~KeyWaitMode() {
    if (g_settings_changed == 0) return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_settings);
    g_settings_changed = 0;
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
      ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
    }
  }

  KeyWaitMode(const KeyWaitMode&) = delete;
  KeyWaitMode& operator=(const KeyWaitMode&) = delete;

  bool active() const { return active_; }

 private:
  std::array<struct sigaction, kEndingSignals.size()> previous_{};
  bool active_ = false;
};

constexpr std::size_t kOutputBlockSize = 64 * 1024;
// Redirected output waits no longer than this for its block to fill, so that
// a reader follows a long run.
constexpr std::int64_t kLongestHoldMs = 100;

// Cheap enough to read for every line: no system call, a few milliseconds'
// resolution.
std::int64_t CoarseClockMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

void WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // There is nowhere left to report a console that refuses output.
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

TerminalConsole::TerminalConsole()
    : to_terminal_(::isatty(STDOUT_FILENO) == 1), last_write_(CoarseClockMs()) {}

TerminalConsole::~TerminalConsole() { Flush(); }

void TerminalConsole::Write(std::string_view bytes) {
  if (to_terminal_) {
    WriteAll(bytes);
    return;
  }
  pending_.append(bytes);
  const std::int64_t now = CoarseClockMs();
  if (pending_.size() >= kOutputBlockSize || now - last_write_ >= kLongestHoldMs) {
    WritePending(now);
  }
}

void TerminalConsole::Flush() { WritePending(CoarseClockMs()); }

void TerminalConsole::WritePending(std::int64_t now) {
  if (pending_.empty()) return;
  WriteAll(pending_);
  pending_.clear();
  last_write_ = now;
}

bool TerminalConsole::IsInteractive() {
  return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
}

void TerminalConsole::AwaitKey() {
  Flush();
  KeyWaitMode mode;
  if (!mode.active()) return;

  timespec remaining = kPauseBeforeKeyWait;
  while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
  ::tcflush(STDIN_FILENO, TCIFLUSH);

  char key = 0;
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  // A key that sends a sequence (an arrow, a function key) is one press.
  ::tcflush(STDIN_FILENO, TCIFLUSH);
}

}  // namespace qorun::host
