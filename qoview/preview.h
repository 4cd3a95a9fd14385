#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qorun::qoview {

// What the viewer shows an entry as; every entry has its hex view besides.
enum class PreviewKind { kImage, kSound, kText, kBytes };

// The most of an entry that each preview reads; a larger entry is shown in
// hex only (text: its first kTextBytes).
inline constexpr std::size_t kImageBytes = 16u << 20;
inline constexpr std::size_t kSoundBytes = 8u << 20;
inline constexpr std::size_t kTextBytes = 1u << 20;
// The largest picture shown, in pixels a side.
inline constexpr int kImageSide = 8192;
// What the decoders together may hold at once; a header that asks for more
// fails to decode.
inline constexpr std::size_t kDecoderMemory = 256u << 20;

// A picture at its original pixels, as PNG (RGBA), with the palette of a
// paletted picture as 0xRRGGBB.
struct ImagePreview {
  int width = 0;
  int height = 0;
  std::string format;  // "PCX", "LBM", "BMP", "GIF", "TGA", "PNG"
  std::string png;
  std::vector<std::uint32_t> palette;
};

// A sound as a 16-bit PCM WAV at the mixer's rate.
struct SoundPreview {
  std::string format;  // "VOC", "WAV"
  std::string wav;
  int rate = 0;
  int channels = 0;
  double seconds = 0;
};

// Why an entry's bytes show as nothing but hex.
struct DecodeFailure {
  std::string reason;
};

template <typename T>
using Decoded = std::variant<T, DecodeFailure>;

// The image and sound decoders: SDL2_image, and SDL2_mixer on SDL's dummy
// audio driver, under the memory limit. One per process; its calls are
// serialised, since SDL's decoders share global state.
class Decoders {
 public:
  // Starts SDL; the reason when it cannot.
  static std::variant<std::monostate, DecodeFailure> Start();
  static Decoders& Get();
  Decoders(const Decoders&) = delete;
  Decoders& operator=(const Decoders&) = delete;

  // By the bytes first (`head`: the entry's first bytes), then by the
  // extension of `name`; text where nothing else fits and the bytes read as
  // text. Reads signatures only, and needs no Start.
  PreviewKind KindOf(std::span<const std::byte> head, std::string_view name);

  Decoded<ImagePreview> DecodeImage(std::span<const std::byte> bytes, std::string_view name);
  Decoded<SoundPreview> DecodeSound(std::span<const std::byte> bytes);

 private:
  Decoders() = default;
  std::mutex mutex_;
};

}  // namespace qorun::qoview
