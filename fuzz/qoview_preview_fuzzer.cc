// qoview's previews: an entry's bytes into the choice of preview and each
// decoder (SDL2_image, SDL2_mixer, code page 437), under the viewer's limits.
// The first byte picks the entry's name, so the extensions' paths run too.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <variant>

#include "qoview/code_page_437.h"
#include "qoview/preview.h"

namespace {

constexpr std::array<std::string_view, 10> kNames = {
    "TITLE.PCX", "LOGO.LBM", "FONT.BMP", "MAP.GIF",  "SKY.TGA",
    "ICON.PNG",  "BOOM.VOC", "BEEP.WAV", "HELP.TXT", "DATA.BIN"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::holds_alternative<qorun::qoview::DecodeFailure>(qorun::qoview::Decoders::Start())) {
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  using qorun::qoview::Decoders;
  const std::string_view name = kNames[data[0] % kNames.size()];
  const auto bytes = std::as_bytes(std::span(data + 1, size - 1));
  Decoders& decoders = Decoders::Get();
  decoders.KindOf(bytes, name);
  auto image = decoders.DecodeImage(bytes, name);
  if (const auto* picture = std::get_if<qorun::qoview::ImagePreview>(&image)) {
    if (picture->png.empty() || picture->width <= 0 || picture->width > qorun::qoview::kImageSide ||
        picture->palette.size() > 256) {
      std::abort();
    }
  }
  auto sound = decoders.DecodeSound(bytes);
  if (const auto* played = std::get_if<qorun::qoview::SoundPreview>(&sound)) {
    if (played->wav.size() < 44 || played->seconds < 0) std::abort();
  }
  qorun::qoview::TextOfCodePage437(bytes.first(std::min(bytes.size(), qorun::qoview::kTextBytes)));
  return 0;
}
