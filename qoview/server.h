#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qorun/archive.hpp"
#include "qoview/catalog.h"

namespace qorun::qoview {

// The viewer's HTTP server: the page and its API over the archives, on
// 127.0.0.1 only. Every request must name the token as the first part of its
// path and the loopback address and port in its Host header; any other gets
// 403. Entries are named by their index, so no request reaches a host path.
class Server {
 public:
  Server(std::vector<std::unique_ptr<ServedArchive>> archives, std::string token);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1 at `port`, or at a free port for 0; gives the port.
  Expected<int> Bind(int port);
  // The page's address: http://127.0.0.1:PORT/TOKEN/.
  std::string Url() const;
  // Answers requests until Stop; false when it could not listen.
  bool Serve();
  // Whether Serve is answering; from any thread.
  bool Listening() const;
  // Safe from any thread once Listening; Serve returns once the requests
  // under way end.
  void Stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A token of 128 random bits as 32 hex digits, from the kernel's generator.
Expected<std::string> RandomToken();

}  // namespace qorun::qoview
