/*
 * Carries preview requests from the server to a decoder process and the answers back, over one
 * socket. On the server's side DecodeImage and DecodeSound pack a request, Ask exchanges it for an
 * answer, and Answered splits success from failure. On the other side Serve reads each request,
 * lets Answer run the decoder, and sends the result. Each message is framed by its length, and its
 * fields carry no tags, so writer and reader must name them in the same order.
 */
#include "qoview/decoder_process.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "host/descriptors.h"

namespace qorun::qoview {
namespace {

// How long one picture or sound may take before its decoder is ended.
constexpr std::chrono::milliseconds kDecodeTime{10000};

// Both ends run the same executable, so these letters and the field order need to agree only
// within one build.
enum class Request : char { kImage = 'I', kSound = 'S' };

// The messages: little-endian integers, strings as their length then bytes.
void Put(std::string& out, std::uint64_t value) {
  // Lowest byte first, and eight bytes for each integer: 258 goes out as 02 01 and six zero bytes.
  for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
void Put(std::string& out, std::string_view text) {
  Put(out, text.size());
  out += text;
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool Get(std::uint64_t& value) {
    if (bytes_.size() < 8) return false;
    value = 0;
    // Starts at the highest byte, so each shift makes room for the next lower one: 02 01 and six
    // zeros give 258 again.
    for (int i = 7; i >= 0; --i) {
      value = value << 8 | static_cast<unsigned char>(bytes_[static_cast<std::size_t>(i)]);
    }
    bytes_.remove_prefix(8);
    return true;
  }
  bool Get(std::string& text) {
    std::uint64_t size = 0;
    // The size is checked against what is left after the length itself, so a text that claims 5
    // bytes where 3 remain fails instead of coming out short.
    if (!Get(size) || size > bytes_.size()) return false;
    text.assign(bytes_.substr(0, size));
    bytes_.remove_prefix(size);
    return true;
  }
  bool Get(int& value) {
    std::uint64_t wide = 0;
    if (!Get(wide)) return false;
    // Through the signed type, so that a negative number widened by the sender comes back
    // unchanged.
    value = static_cast<int>(static_cast<std::int64_t>(wide));
    return true;
  }

 private:
  std::string_view bytes_;
};

// Reads one message (its length, then its bytes); false at the end or when
// `wait` passes first.
bool ReadMessage(int fd, std::string& message, std::chrono::milliseconds wait) {
  char length_bytes[8];
  if (!host::ReceiveExactly(fd, length_bytes, wait)) return false;
  std::uint64_t length = 0;
  Reader(std::string_view(length_bytes, 8)).Get(length);
  // Checked before the resize, so that a garbled length cannot ask for a buffer beyond 2 GiB.
  if (length > (std::uint64_t{1} << 31)) return false;
  message.resize(static_cast<std::size_t>(length));
  return host::ReceiveExactly(fd, message, wait);
}

std::string Framed(const std::string& message) {
  std::string framed;
  Put(framed, message);
  return framed;
}

// The answer that a request failed, and why.
std::string Refusal(std::string_view reason) {
  // Status 1, then the reason: for "no" that is 8 + 8 + 2 = 18 bytes, and 26 once framed.
  std::string answer;
  Put(answer, 1);
  Put(answer, reason);
  return answer;
}

std::string Answer(Decoders& decoders, const std::string& message) {
  Reader reader(message);
  std::string kind;
  std::string name;
  std::string bytes;
  std::string answer;
  if (!reader.Get(kind) || !reader.Get(name) || !reader.Get(bytes) || kind.size() != 1) {
    return Refusal("a malformed request");
  }
  const auto data = std::as_bytes(std::span(bytes.data(), bytes.size()));
  if (kind[0] == static_cast<char>(Request::kImage)) {
    auto image = decoders.DecodeImage(data, name);
    if (const auto* failure = std::get_if<DecodeFailure>(&image)) return Refusal(failure->reason);
    const auto& picture = std::get<ImagePreview>(image);
    Put(answer, 0);
    Put(answer, static_cast<std::uint64_t>(picture.width));
    Put(answer, static_cast<std::uint64_t>(picture.height));
    Put(answer, picture.format);
    Put(answer, picture.png);
    Put(answer, picture.palette.size());
    for (const std::uint32_t colour : picture.palette) Put(answer, colour);
    return answer;
  }
  auto sound = decoders.DecodeSound(data);
  if (const auto* failure = std::get_if<DecodeFailure>(&sound)) return Refusal(failure->reason);
  const auto& played = std::get<SoundPreview>(sound);
  Put(answer, 0);
  Put(answer, played.format);
  Put(answer, played.wav);
  Put(answer, static_cast<std::uint64_t>(played.rate));
  Put(answer, static_cast<std::uint64_t>(played.channels));
  // The bits are copied as they are, so the receiver gets exactly the same value; DecodeSound
  // reverses this.
  std::uint64_t seconds_bits = 0;
  static_assert(sizeof seconds_bits == sizeof played.seconds);
  std::memcpy(&seconds_bits, &played.seconds, sizeof seconds_bits);
  Put(answer, seconds_bits);
  return answer;
}

std::string RequestOf(Request kind, std::string_view name, std::span<const std::byte> bytes) {
  std::string request;
  Put(request, std::string_view(reinterpret_cast<const char*>(&kind), 1));
  Put(request, name);
  Put(request, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return request;
}

const DecodeFailure kMalformedAnswer{"the decoder gave a malformed answer"};

// The reader of a successful answer's fields, or the failure it reports.
std::variant<Reader, DecodeFailure> Answered(std::variant<std::string, DecodeFailure>& answer) {
  if (auto* failure = std::get_if<DecodeFailure>(&answer)) return *failure;
  // The reader only views the text held in `answer`, so the caller's variant has to outlive it.
  Reader reader(std::get<std::string>(answer));
  std::uint64_t status = 0;
  if (!reader.Get(status)) return kMalformedAnswer;
  if (status == 0) return reader;
  DecodeFailure failure;
  if (!reader.Get(failure.reason)) return kMalformedAnswer;
  return failure;
}

}  // namespace

DecoderProcess& DecoderProcess::Get() {
  static DecoderProcess process;
  return process;
}

std::variant<std::string, DecodeFailure> DecoderProcess::Ask(const std::string& request) {
  // Held for the whole exchange: the socket carries one request at a time, and a second preview
  // waits, so no answer can reach the wrong caller.
  const std::scoped_lock lock(mutex_);
  if (!child_) {
    // Nothing of the server's, its listening socket and archives, goes along.
    // What a decoder says as it fails (a crash report among it) is the
    // preview's "the decoder failed", not the server's standard error.
    auto started = host::StartConnectedChild(
        "/proc/self/exe", {"qoview", std::string(kWorkerArgument)}, host::ChildStreams::kDiscarded);
    if (!started) return DecodeFailure{"cannot start the decoder"};
    child_ = std::move(*started);
  }
  std::string answer;
  if (!host::SendAll(child_->socket.get(), Framed(request)) ||
      !ReadMessage(child_->socket.get(), answer, kDecodeTime)) {
    // After a timeout or a broken read the stream's position is unknown, and a late answer could
    // be taken for the next request's. Dropping the child prevents that; the next call starts a
    // new one.
    child_.reset();
    return DecodeFailure{"the decoder failed on these bytes"};
  }
  return answer;
}

Decoded<ImagePreview> DecoderProcess::DecodeImage(std::span<const std::byte> bytes,
                                                  std::string_view name) {
  auto answer = Ask(RequestOf(Request::kImage, name, bytes));
  auto answered = Answered(answer);
  if (auto* failure = std::get_if<DecodeFailure>(&answered)) return *failure;
  Reader& reader = std::get<Reader>(answered);
  ImagePreview image;
  std::uint64_t colours = 0;
  // The limit on colours keeps a malformed count from driving the loop below.
  if (!reader.Get(image.width) || !reader.Get(image.height) || !reader.Get(image.format) ||
      !reader.Get(image.png) || !reader.Get(colours) || colours > 256) {
    return kMalformedAnswer;
  }
  for (std::uint64_t i = 0; i < colours; ++i) {
    std::uint64_t colour = 0;
    if (!reader.Get(colour)) return kMalformedAnswer;
    image.palette.push_back(static_cast<std::uint32_t>(colour));
  }
  return image;
}

Decoded<SoundPreview> DecoderProcess::DecodeSound(std::span<const std::byte> bytes) {
  auto answer = Ask(RequestOf(Request::kSound, "", bytes));
  auto answered = Answered(answer);
  if (auto* failure = std::get_if<DecodeFailure>(&answered)) return *failure;
  Reader& reader = std::get<Reader>(answered);
  SoundPreview sound;
  std::uint64_t seconds_bits = 0;
  if (!reader.Get(sound.format) || !reader.Get(sound.wav) || !reader.Get(sound.rate) ||
      !reader.Get(sound.channels) || !reader.Get(seconds_bits)) {
    return kMalformedAnswer;
  }
  std::memcpy(&sound.seconds, &seconds_bits, sizeof sound.seconds);
  return sound;
}

int DecoderProcess::Serve() {
  // Ends with the server, however the server ends.
  if (!host::EndWithParent()) return 1;
  // Leaving here closes the socket, so the server's first request fails in Ask.
  if (std::holds_alternative<DecodeFailure>(Decoders::Start())) return 1;
  Decoders& decoders = Decoders::Get();
  std::string request;
  // A message over the length limit ends the loop just as the end of input does, with status 0.
  while (ReadMessage(STDIN_FILENO, request, host::kWaitForever)) {
    if (!host::SendAll(STDOUT_FILENO, Framed(Answer(decoders, request)))) return 1;
  }
  return 0;
}

}  // namespace qorun::qoview
