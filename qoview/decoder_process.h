#pragma once

#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "host/child_process.h"
#include "qoview/preview.h"

namespace qorun::qoview {

// The image and sound decoders in a process of their own: SDL2_image and
// SDL2_mixer read hostile bytes, and a decoder that crashes, corrupts memory
// or hangs takes only that process with it. The server then reports the
// entry as undecodable and starts a fresh process for the next preview.
class DecoderProcess {
 public:
  // The first argument that makes qoview the decoder process.
  static constexpr std::string_view kWorkerArgument = "--decoder-process";

  static DecoderProcess& Get();

  Decoded<ImagePreview> DecodeImage(std::span<const std::byte> bytes, std::string_view name);
  Decoded<SoundPreview> DecodeSound(std::span<const std::byte> bytes);

  // The decoder process's main: answers requests on standard input on
  // standard output until standard input ends.
  static int Serve();

 private:
  DecoderProcess() = default;
  // Sends one request and gives the answer's bytes, or why there is none.
  std::variant<std::string, DecodeFailure> Ask(const std::string& request);

  std::mutex mutex_;
  // The running decoder, started for the first request after none or a
  // failed one; dropping it closes the socket and kills the process.
  std::optional<host::ConnectedChild> child_;
};

}  // namespace qorun::qoview
