#include "qoview/preview.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_mixer.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace qorun::qoview {
namespace {

// SDL's allocations, counted against kDecoderMemory. A hostile header asks
// for a huge surface or sound buffer; the allocation fails and the decoder
// reports it, as it does when the system runs out of memory.
std::atomic<std::size_t> decoder_memory_in_use{0};

bool Reserve(std::size_t bytes) {
  std::size_t in_use = decoder_memory_in_use.load();
  do {
    if (bytes > kDecoderMemory - in_use) return false;
  } while (!decoder_memory_in_use.compare_exchange_weak(in_use, in_use + bytes));
  return true;
}

void Release(std::size_t bytes) { decoder_memory_in_use -= bytes; }

// Allocates through `allocate` the bytes it gives back if they fit the budget.
template <typename Allocate>
void* Counted(std::size_t bytes, Allocate allocate) {
  if (!Reserve(bytes)) return nullptr;
  void* memory = allocate();
  if (memory == nullptr) {
    Release(bytes);
    return nullptr;
  }
  // The usable size is what free gives back; count that.
  const std::size_t usable = ::malloc_usable_size(memory);
  if (usable > bytes && !Reserve(usable - bytes)) {
    std::free(memory);
    Release(bytes);
    return nullptr;
  }
  return memory;
}

void* SdlMalloc(std::size_t bytes) {
  return Counted(bytes, [bytes] { return std::malloc(bytes); });
}

void* SdlCalloc(std::size_t count, std::size_t size) {
  if (size != 0 && count > kDecoderMemory / size) return nullptr;
  return Counted(count * size, [count, size] { return std::calloc(count, size); });
}

void SdlFree(void* memory) {
  if (memory == nullptr) return;
  Release(::malloc_usable_size(memory));
  std::free(memory);
}

void* SdlRealloc(void* memory, std::size_t bytes) {
  if (memory == nullptr) return SdlMalloc(bytes);
  const std::size_t old_usable = ::malloc_usable_size(memory);
  if (bytes > old_usable && !Reserve(bytes - old_usable)) return nullptr;
  void* moved = std::realloc(memory, bytes);
  if (moved == nullptr) {
    if (bytes > old_usable) Release(bytes - old_usable);
    return nullptr;
  }
  // Settle the count on the new block's usable size.
  const std::size_t reserved = std::max(bytes, old_usable);
  const std::size_t usable = ::malloc_usable_size(moved);
  if (usable > reserved) {
    decoder_memory_in_use += usable - reserved;
  } else {
    Release(reserved - usable);
  }
  return moved;
}

struct RwopsCloser {
  void operator()(SDL_RWops* rw) const { SDL_RWclose(rw); }
};
using Rwops = std::unique_ptr<SDL_RWops, RwopsCloser>;

Rwops ReadFrom(std::span<const std::byte> bytes) {
  return Rwops(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())));
}

// An SDL_RWops that appends what is written to a string.
Rwops WriteTo(std::string& out) {
  SDL_RWops* rw = SDL_AllocRW();
  if (rw == nullptr) return nullptr;
  rw->type = SDL_RWOPS_UNKNOWN;
  rw->hidden.unknown.data1 = &out;
  rw->size = [](SDL_RWops*) -> Sint64 { return -1; };
  rw->seek = [](SDL_RWops* self, Sint64, int) -> Sint64 {
    return static_cast<Sint64>(static_cast<std::string*>(self->hidden.unknown.data1)->size());
  };
  rw->read = [](SDL_RWops*, void*, std::size_t, std::size_t) -> std::size_t { return 0; };
  rw->write = [](SDL_RWops* self, const void* data, std::size_t size,
                 std::size_t count) -> std::size_t {
    static_cast<std::string*>(self->hidden.unknown.data1)
        ->append(static_cast<const char*>(data), size * count);
    return count;
  };
  rw->close = [](SDL_RWops* self) -> int {
    SDL_FreeRW(self);
    return 0;
  };
  return Rwops(rw);
}

struct SurfaceFree {
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceFree>;

// The image formats shown, each with SDL2_image's test of its bytes and its
// loader; TGA has no signature and is known by its extension alone.
struct ImageFormat {
  std::string_view name;
  std::string_view extensions;  // ".PCX", space-separated
  int (*is)(SDL_RWops*);
  SDL_Surface* (*load)(SDL_RWops*);
};
constexpr std::array<ImageFormat, 6> kImageFormats = {{
    {"PCX", ".PCX", IMG_isPCX, IMG_LoadPCX_RW},
    {"LBM", ".LBM .IFF .ILB", IMG_isLBM, IMG_LoadLBM_RW},
    {"BMP", ".BMP", IMG_isBMP, IMG_LoadBMP_RW},
    {"GIF", ".GIF", IMG_isGIF, IMG_LoadGIF_RW},
    {"PNG", ".PNG", IMG_isPNG, IMG_LoadPNG_RW},
    {"TGA", ".TGA", nullptr, IMG_LoadTGA_RW},
}};

std::string Extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  std::string extension(name.substr(dot));
  for (char& c : extension) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return extension;
}

bool HasExtension(std::string_view extensions, const std::string& extension) {
  if (extension.empty()) return false;
  for (std::size_t at = 0; at <= extensions.size();) {
    std::size_t end = extensions.find(' ', at);
    if (end == std::string_view::npos) end = extensions.size();
    if (extensions.substr(at, end - at) == extension) return true;
    at = end + 1;
  }
  return false;
}

const ImageFormat* ImageFormatBySignature(std::span<const std::byte> bytes) {
  for (const ImageFormat& format : kImageFormats) {
    if (format.is == nullptr) continue;
    Rwops rw = ReadFrom(bytes);
    if (rw && format.is(rw.get())) return &format;
  }
  return nullptr;
}

const ImageFormat* ImageFormatByExtension(const std::string& extension) {
  for (const ImageFormat& format : kImageFormats) {
    if (HasExtension(format.extensions, extension)) return &format;
  }
  return nullptr;
}

bool StartsWith(std::span<const std::byte> bytes, std::string_view prefix, std::size_t at = 0) {
  return bytes.size() >= at + prefix.size() &&
         std::memcmp(bytes.data() + at, prefix.data(), prefix.size()) == 0;
}

// The sounds shown: Creative Voice files and RIFF WAVE, by their signature.
// Nothing else reaches SDL2_mixer, which would try its music decoders on
// any other bytes.
std::string_view SoundFormatBySignature(std::span<const std::byte> bytes) {
  if (StartsWith(bytes, "Creative Voice File\x1A")) return "VOC";
  if (StartsWith(bytes, "RIFF") && StartsWith(bytes, "WAVE", 8)) return "WAV";
  return "";
}

// The blocks of a Creative Voice file up to its terminator, or what is wrong
// with them. SDL2_mixer writes past its buffer on some malformed files and on
// some with bytes behind the terminator, so it gets only blocks that lie
// inside the bytes, each of the size its type calls for, and nothing behind.
std::variant<std::span<const std::byte>, std::string> VocBlocks(std::span<const std::byte> bytes) {
  auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  if (bytes.size() < 26) return std::string("the header is cut");
  std::size_t at = static_cast<std::size_t>(byte(20) | byte(21) << 8);
  if (at < 26 || at > bytes.size()) return std::string("the data offset lies outside the file");
  while (at < bytes.size()) {
    const unsigned type = byte(at);
    if (type == 0) return bytes.first(at + 1);
    if (at + 4 > bytes.size()) return std::string("a block header is cut");
    const std::size_t length =
        static_cast<std::size_t>(byte(at + 1) | byte(at + 2) << 8 | byte(at + 3) << 16);
    if (length > bytes.size() - at - 4) return "block " + std::to_string(type) + " is cut";
    const std::size_t body = at + 4;
    bool fits = true;
    switch (type) {
      case 1:  // sound: time constant, codec 0 (8-bit PCM), samples
        fits = length >= 2 && byte(body + 1) == 0;
        break;
      case 2:  // more samples
      case 5:  // text
        break;
      case 3:  // silence
        fits = length == 3;
        break;
      case 4:  // marker
      case 6:  // repeat
        fits = length == 2;
        break;
      case 7:  // end of repeat
        fits = length == 0;
        break;
      case 8:  // extended sound settings
        fits = length == 4;
        break;
      case 9:  // sound: rate, bits, channels, codec
        fits = length >= 12 && (byte(body + 4) == 8 || byte(body + 4) == 16) &&
               (byte(body + 5) == 1 || byte(body + 5) == 2) &&
               (byte(body + 6) == 0 || byte(body + 6) == 4) && byte(body + 7) == 0;
        break;
      default:
        return "unknown block type " + std::to_string(type);
    }
    if (!fits) return "block " + std::to_string(type) + " is malformed";
    at = body + length;
  }
  return bytes;
}

constexpr std::string_view kTextExtensions =
    ".TXT .DOC .NFO .DIZ .ME .1ST .BAT .CFG .INI .LOG .ASC .ANS .HLP .INF .LST";

// Whether bytes read as DOS text: no NUL, and few controls beyond the line
// ends and tabs.
bool LooksLikeText(std::span<const std::byte> head) {
  if (head.empty()) return false;
  std::size_t controls = 0;
  for (const std::byte b : head) {
    const auto byte = static_cast<unsigned char>(b);
    if (byte == 0) return false;
    if ((byte < 0x20 && byte != '\r' && byte != '\n' && byte != '\t' && byte != 0x1A) ||
        byte == 0x7F) {
      ++controls;
    }
  }
  return controls * 20 <= head.size();
}

void AppendLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A RIFF WAVE of 16-bit PCM samples.
std::string WaveFile(const Uint8* samples, std::uint32_t length, int rate, int channels) {
  const auto block = static_cast<std::uint32_t>(channels * 2);
  std::string wav = "RIFF";
  AppendLittleEndian(wav, 36 + length, 4);
  wav += "WAVEfmt ";
  AppendLittleEndian(wav, 16, 4);
  AppendLittleEndian(wav, 1, 2);  // PCM
  AppendLittleEndian(wav, static_cast<std::uint32_t>(channels), 2);
  AppendLittleEndian(wav, static_cast<std::uint32_t>(rate), 4);
  AppendLittleEndian(wav, static_cast<std::uint32_t>(rate) * block, 4);
  AppendLittleEndian(wav, block, 2);
  AppendLittleEndian(wav, 16, 2);
  wav += "data";
  AppendLittleEndian(wav, length, 4);
  wav.append(reinterpret_cast<const char*>(samples), length);
  return wav;
}

// The width in an ILBM's BMHD chunk. SDL2_image gives the picture at its
// stored width, rounded up to 16 pixels.
std::optional<int> DeclaredIlbmWidth(std::span<const std::byte> bytes) {
  auto big_endian = [&](std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
  };
  for (std::size_t at = 12; at + 10 <= bytes.size();) {
    const std::uint32_t size = big_endian(at + 4, 4);
    if (StartsWith(bytes, "BMHD", at)) return static_cast<int>(big_endian(at + 8, 2));
    if (size > bytes.size()) break;
    at += 8 + size + (size & 1);
  }
  return {};
}

Surface CroppedToDeclaredWidth(Surface surface, std::span<const std::byte> bytes) {
  const std::optional<int> width = DeclaredIlbmWidth(bytes);
  if (!width || *width <= 0 || *width >= surface->w) return surface;
  Surface cropped(SDL_CreateRGBSurfaceWithFormat(
      0, *width, surface->h, surface->format->BitsPerPixel, surface->format->format));
  if (!cropped) return nullptr;
  if (surface->format->palette != nullptr) {
    SDL_SetSurfacePalette(cropped.get(), surface->format->palette);
  }
  // The pixels as they are: the colour key moves over, and is not applied.
  Uint32 key = 0;
  if (SDL_GetColorKey(surface.get(), &key) == 0) {
    SDL_SetColorKey(cropped.get(), SDL_TRUE, key);
    SDL_SetColorKey(surface.get(), SDL_FALSE, 0);
  }
  SDL_Rect part{0, 0, *width, surface->h};
  SDL_SetSurfaceBlendMode(surface.get(), SDL_BLENDMODE_NONE);
  if (SDL_BlitSurface(surface.get(), &part, cropped.get(), nullptr) != 0) return nullptr;
  return cropped;
}

DecodeFailure SdlFailure(std::string_view what) {
  std::string reason(what);
  const char* error = SDL_GetError();
  if (error != nullptr && *error != '\0') reason += std::string(": ") + error;
  SDL_ClearError();
  return {reason};
}

}  // namespace

std::variant<std::monostate, DecodeFailure> Decoders::Start() {
  // Before SDL allocates anything, so that every block it frees was counted.
  SDL_SetMemoryFunctions(SdlMalloc, SdlCalloc, SdlRealloc, SdlFree);
  // The mixer needs an open device to convert sounds; nothing is played.
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  if (SDL_Init(SDL_INIT_AUDIO) != 0) return SdlFailure("cannot start SDL");
  if (Mix_OpenAudioDevice(44100, AUDIO_S16LSB, 2, 1024, nullptr, 0) != 0) {
    return SdlFailure("cannot open the mixer");
  }
  Get();
  return {};
}

Decoders& Decoders::Get() {
  static Decoders decoders;
  return decoders;
}

PreviewKind Decoders::KindOf(std::span<const std::byte> head, std::string_view name) {
  const std::scoped_lock lock(mutex_);
  // A signature wins over the name.
  if (ImageFormatBySignature(head) != nullptr) return PreviewKind::kImage;
  if (!SoundFormatBySignature(head).empty()) return PreviewKind::kSound;
  const std::string extension = Extension(name);
  if (ImageFormatByExtension(extension) != nullptr) return PreviewKind::kImage;
  if (extension == ".VOC" || extension == ".WAV") return PreviewKind::kSound;
  if (HasExtension(kTextExtensions, extension) || LooksLikeText(head)) return PreviewKind::kText;
  return PreviewKind::kBytes;
}

Decoded<ImagePreview> Decoders::DecodeImage(std::span<const std::byte> bytes,
                                            std::string_view name) {
  const std::scoped_lock lock(mutex_);
  if (bytes.size() > kImageBytes) return DecodeFailure{"too large to show as a picture"};
  const ImageFormat* format = ImageFormatBySignature(bytes);
  if (format == nullptr) format = ImageFormatByExtension(Extension(name));
  if (format == nullptr) return DecodeFailure{"not a picture in a known format"};
  Rwops rw = ReadFrom(bytes);
  if (!rw) return SdlFailure("cannot read the bytes");
  Surface surface(format->load(rw.get()));
  if (!surface) return SdlFailure("not a readable " + std::string(format->name) + " picture");
  if (format->name == "LBM") surface = CroppedToDeclaredWidth(std::move(surface), bytes);
  if (!surface) return SdlFailure("cannot crop the picture");
  if (surface->w <= 0 || surface->h <= 0 || surface->w > kImageSide || surface->h > kImageSide) {
    return DecodeFailure{"the picture is too large to show"};
  }

  ImagePreview image;
  image.width = surface->w;
  image.height = surface->h;
  image.format = format->name;
  if (const SDL_Palette* palette = surface->format->palette) {
    for (int i = 0; i < palette->ncolors; ++i) {
      const SDL_Color& color = palette->colors[i];
      image.palette.push_back(static_cast<std::uint32_t>(color.r) << 16 |
                              static_cast<std::uint32_t>(color.g) << 8 | color.b);
    }
  }
  // RGBA: the same pixels whatever the source's depth, a colour key as alpha.
  Surface rgba(SDL_ConvertSurfaceFormat(surface.get(), SDL_PIXELFORMAT_RGBA32, 0));
  if (!rgba) return SdlFailure("cannot convert the picture");
  Rwops out = WriteTo(image.png);
  if (!out || IMG_SavePNG_RW(rgba.get(), out.get(), 0) != 0) {
    return SdlFailure("cannot write the picture as PNG");
  }
  return image;
}

Decoded<SoundPreview> Decoders::DecodeSound(std::span<const std::byte> bytes) {
  const std::scoped_lock lock(mutex_);
  if (bytes.size() > kSoundBytes) return DecodeFailure{"too large to play"};
  const std::string_view format = SoundFormatBySignature(bytes);
  if (format.empty()) return DecodeFailure{"not a VOC or WAV sound"};
  if (format == "VOC") {
    auto blocks = VocBlocks(bytes);
    if (const auto* problem = std::get_if<std::string>(&blocks)) {
      return DecodeFailure{"not a readable VOC sound: " + *problem};
    }
    bytes = std::get<std::span<const std::byte>>(blocks);
  }
  Rwops rw = ReadFrom(bytes);
  if (!rw) return SdlFailure("cannot read the bytes");
  Mix_Chunk* chunk = Mix_LoadWAV_RW(rw.get(), 0);
  if (chunk == nullptr) return SdlFailure("not a playable " + std::string(format) + " sound");
  const std::unique_ptr<Mix_Chunk, void (*)(Mix_Chunk*)> owned(chunk, Mix_FreeChunk);
  int rate = 0;
  int channels = 0;
  Uint16 sample_format = 0;
  if (Mix_QuerySpec(&rate, &sample_format, &channels) == 0 || rate <= 0 || channels <= 0) {
    return SdlFailure("the mixer is closed");
  }
  SoundPreview sound;
  sound.format = format;
  sound.rate = rate;
  sound.channels = channels;
  sound.seconds = static_cast<double>(chunk->alen) / (rate * channels * 2);
  sound.wav = WaveFile(chunk->abuf, chunk->alen, rate, channels);
  return sound;
}

}  // namespace qorun::qoview
