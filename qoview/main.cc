// qoview: shows resource files in the browser: the check's verdict, every
// directory entry, a map of the archive's bytes, and the entries' pictures,
// text, sounds and bytes; downloads entries alone or as a zip.
#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "host/child_process.h"
#include "host/stop_signals.h"
#include "qoview/catalog.h"
#include "qoview/decoder_process.h"
#include "qoview/server.h"

namespace {

constexpr int kUsageError = 2;

struct Options {
  std::vector<std::string> archives;
  int port = 0;
  bool no_browser = false;
};

// Opens `url` in the desktop's browser where there is a display. The viewer
// goes on without it; xdg-open's own messages say what went wrong.
void OpenBrowser(const std::string& url) {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) return;
  using qorun::host::ChildStreams;
  auto started = qorun::host::ChildProcess::Start("xdg-open", {"xdg-open", url},
                                                  {.output = ChildStreams::kDiscarded});
  if (!started) {
    std::cerr << "qoview: " << started.error().message << "; open " << url << " in a browser\n";
    return;
  }
  std::thread([child = std::move(*started)]() mutable { child.Wait(); }).detach();
}

int Serve(const Options& options) {
  // SIGINT and SIGTERM go to one thread, which stops the server.
  const qorun::host::StopSignals stop_signals;

  auto archives = qorun::qoview::OpenArchives(options.archives);
  if (!archives) {
    std::cerr << "qoview: " << archives.error().message << '\n';
    return 1;
  }
  auto token = qorun::qoview::RandomToken();
  if (!token) {
    std::cerr << "qoview: " << token.error().message << '\n';
    return 1;
  }
  qorun::qoview::Server server(std::move(*archives), std::move(*token));
  if (auto bound = server.Bind(options.port); !bound) {
    std::cerr << "qoview: " << bound.error().message << '\n';
    return 1;
  }

  std::atomic<bool> stopping = false;
  std::atomic<bool> finished = false;
  std::thread watcher([&] {
    stop_signals.Wait();
    stopping = true;
    // A stop before the server listens would be lost: wait until it does.
    while (!finished && !server.Listening()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!finished) server.Stop();
  });
  std::cout << server.Url() << std::endl;
  if (!options.no_browser) OpenBrowser(server.Url());
  const bool served = server.Serve();
  finished = true;
  // Read before the wake, which the watcher takes for a stop.
  const bool stopped = stopping;
  if (!stopped) stop_signals.Wake(watcher);
  watcher.join();
  if (!served && !stopped) {
    std::cerr << "qoview: the server stopped answering\n";
    return 1;
  }
  return 0;
}

int Main(int argc, char** argv) {
  CLI::App app(
      "Shows resource files in the browser: the check's verdict, every directory entry, a map "
      "of the archive's bytes, and the pictures, text, sounds and bytes of the entries.",
      "qoview");
  app.set_version_flag("--version", "qoview " QORUN_VERSION, "Show the version and exit");
  Options options;
  app.add_option("ARCHIVE", options.archives, "The resource files to show")->required();
  app.add_option("--port", options.port, "Listen on this port of 127.0.0.1 (default: a free one)")
      ->check(CLI::Range(1, 65535));
  app.add_flag("--no-browser", options.no_browser, "Print the address but open no browser");
  app.footer(
      "The address printed carries a token; the server answers no request without it. Ctrl-C "
      "ends it. Exit status: 0 when stopped, 1 on an error, 2 on a usage error.");
  app.failure_message([](const CLI::App* command, const CLI::Error& error) {
    return "qoview: " + std::string(error.what()) + "\nTry '" + command->get_name() +
           " --help' for more information.\n";
  });
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error, std::cout, std::cerr);
    return status == static_cast<int>(CLI::ExitCodes::Success) ? 0 : kUsageError;
  }
  return Serve(options);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && argv[1] == qorun::qoview::DecoderProcess::kWorkerArgument) {
    return qorun::qoview::DecoderProcess::Serve();
  }
  try {
    return Main(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "qoview: " << error.what() << '\n';
  } catch (...) {
    std::cerr << "qoview: unexpected failure\n";
  }
  return 1;
}
