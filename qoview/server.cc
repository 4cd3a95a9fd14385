/*
 * Serves the viewer's page and a JSON interface to opened archives over HTTP on the loopback
 * address, below a path that starts with a token. Routes registers a check that runs ahead of the
 * routes, then handlers that look up an archive and an entry by number and answer with a preview,
 * a WAV, a page of hex, the entry's bytes or a zip. Pictures and sounds are decoded through
 * DecoderProcess, while the choice of preview is made here from the entry's first bytes. The
 * handlers share State, so the order is construction, Bind, then Serve.
 */
#include "qoview/server.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <optional>

#include "host/random_bytes.h"
#include "qoview/code_page_437.h"
#include "qoview/decoder_process.h"
#include "qoview/page_files.h"
#include "qoview/preview.h"
#include "qoview/zip_download.h"

namespace qorun::qoview {
namespace {

// Bytes a hex page holds; a page costs the same whatever the entry's size.
constexpr std::uint64_t kHexPage = 4096;
// A download goes out a block at a time.
constexpr std::size_t kDownloadBlock = 64 * 1024;
// The first bytes of an entry that choose its preview.
constexpr std::size_t kHeadBytes = 4096;

// Only the page's own files run or style it; pictures come inline as data.
constexpr char kContentSecurityPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "media-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

// Compares in time independent of where they differ.
bool SameSecret(std::string_view a, std::string_view b) {
  // Unequal lengths return at once. The caller in Routes cuts the path to the length of `root`
  // first, so there the loop always runs over the whole secret.
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Differing bits pile up in `difference` and the loop has no early exit, so a mismatch in the
    // first byte takes as many steps as one in the last.
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

// Accepts a number only if it fills the whole text: "12" gives 12, while "12a", "-1", "" and a
// value too large for size_t give nothing.
std::optional<std::size_t> IndexOf(const std::string& text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return {};
  return value;
}

// With its charset, which also keeps cpp-httplib from compressing it: brotli
// at its default quality costs a second on the table of 32767 entries, and
// the bytes only cross the loopback.
constexpr char kJson[] = "application/json; charset=utf-8";

void SendJson(httplib::Response& response, const Json& object, int status = 200) {
  // Compact output. Bytes that are not valid UTF-8 are replaced, where the default error handler
  // would throw out of the request handler.
  response.status = status;
  response.set_content(object.dump(-1, ' ', false, Json::error_handler_t::replace), kJson);
}

void SendError(httplib::Response& response, int status, const std::string& reason) {
  SendJson(response, {{"error", reason}}, status);
}

// Each started group of 3 bytes becomes 4 characters, and EVP_EncodeBlock adds a NUL that its
// result does not count. For 4 bytes the buffer is 4 * 2 + 1 = 9 characters, and the resize leaves
// 8.
std::string Base64(const std::string& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// '#', six digits and the NUL fill the 8 characters exactly, and the mask keeps a value from
// needing more digits: 0x00FF80 gives "#00ff80".
std::string Colour(std::uint32_t rgb) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "#%06x", rgb & 0xFFFFFFu);
  return text.data();
}

// A name safe in a quoted Content-Disposition filename.
std::string SafeFileName(std::string_view name) {
  // Works byte by byte, so a quote or line break cannot end the header value early, and a
  // character of several bytes turns into several underscores. "MY FILE.TXT" becomes
  // "MY_FILE.TXT".
  std::string safe;
  for (const char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    safe += plain ? c : '_';
  }
  return safe.empty() ? "download" : safe;
}

// The entry's first `limit` bytes (fewer for a shorter entry).
Expected<std::vector<std::byte>> ReadBytes(const Archive& archive, const Entry& entry,
                                           std::uint64_t offset, std::uint64_t limit) {
  // The range starts at `offset`. An offset past the end leaves 0 instead of wrapping around. With
  // length 5000, offset 4096 and limit 4096, `left` is 904 and so is the buffer.
  const std::uint64_t left = entry.length > offset ? entry.length - offset : 0;
  std::vector<std::byte> bytes(static_cast<std::size_t>(std::min(left, limit)));
  // Read fills the span whole short of the entry's end, which `left` keeps.
  auto read = archive.Read(entry, offset, bytes);
  if (!read) return read.error();
  bytes.resize(*read);
  return bytes;
}

// These strings are the "kind" values in the preview JSON, so changing one changes what the client
// receives.
std::string_view KindName(PreviewKind kind) {
  switch (kind) {
    case PreviewKind::kImage:
      return "image";
    case PreviewKind::kSound:
      return "sound";
    case PreviewKind::kText:
      return "text";
    case PreviewKind::kBytes:
      return "bytes";
  }
  return "bytes";
}

// The preview of `entry`: its kind, and the picture, the sound's facts or the
// text; "error" says why its bytes show in hex only.
Json PreviewOf(const Archive& archive, const Entry& entry) {
  DecoderProcess& decoders = DecoderProcess::Get();
  // The name matters because its extension decides where no signature matches, as for TGA. An
  // entry with an empty name falls back on its stored name.
  const std::string_view name = entry.name.empty() ? entry.stored_name : entry.name;
  Json preview = {{"index", entry.index}, {"length", entry.length}};
  auto head = ReadBytes(archive, entry, 0, kHeadBytes);
  // A read failure is reported inside the preview object, not as an HTTP error, so the answer
  // still carries the index and length.
  if (!head) {
    preview["kind"] = "bytes";
    preview["error"] = head.error().message;
    return preview;
  }
  // KindOf is called on Decoders directly, which it allows without Start; the decoding below goes
  // through `decoders` instead.
  const PreviewKind kind = Decoders::Get().KindOf(*head, name);
  preview["kind"] = KindName(kind);
  const std::uint64_t limit = kind == PreviewKind::kImage   ? kImageBytes
                              : kind == PreviewKind::kSound ? kSoundBytes
                                                            : kTextBytes;
  if (kind == PreviewKind::kBytes) return preview;
  // An oversized picture or sound is refused, since its first part alone would not be the whole
  // thing to decode. Text is exempt: a 3 MiB text shows its first 1 MiB and is marked as cut.
  if (kind != PreviewKind::kText && entry.length > limit) {
    preview["error"] = "too large to preview: " + std::to_string(entry.length) + " bytes";
    return preview;
  }
  auto bytes = ReadBytes(archive, entry, 0, limit);
  if (!bytes) {
    preview["error"] = bytes.error().message;
    return preview;
  }
  switch (kind) {
    case PreviewKind::kImage: {
      auto image = decoders.DecodeImage(*bytes, name);
      // The kind stays "image" when decoding fails; only "error" is added in place of the picture.
      if (const auto* failure = std::get_if<DecodeFailure>(&image)) {
        preview["error"] = failure->reason;
        break;
      }
      auto& picture = std::get<ImagePreview>(image);
      Json palette = Json::array();
      for (const std::uint32_t colour : picture.palette) palette.push_back(Colour(colour));
      preview["image"] = {{"format", picture.format},
                          {"width", picture.width},
                          {"height", picture.height},
                          {"palette", std::move(palette)},
                          {"png", "data:image/png;base64," + Base64(picture.png)}};
      break;
    }
    case PreviewKind::kSound: {
      auto sound = decoders.DecodeSound(*bytes);
      if (const auto* failure = std::get_if<DecodeFailure>(&sound)) {
        preview["error"] = failure->reason;
        break;
      }
      // Only the facts go into the JSON. The samples are left out, and the sound.wav route decodes
      // the entry again when they are asked for.
      const auto& played = std::get<SoundPreview>(sound);
      preview["sound"] = {{"format", played.format},
                          {"seconds", played.seconds},
                          {"rate", played.rate},
                          {"channels", played.channels}};
      break;
    }
    case PreviewKind::kText:
      preview["text"] = {{"text", TextOfCodePage437(*bytes)},
                         {"cut", entry.length > bytes->size()}};
      break;
    case PreviewKind::kBytes:
      break;
  }
  return preview;
}

// Two digits a byte, high half first: 0x3F gives "3f". RandomToken uses it too.
std::string HexOf(std::span<const std::byte> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex(bytes.size() * 2, '0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    hex[2 * i] = kDigits[byte >> 4];
    hex[2 * i + 1] = kDigits[byte & 0xF];
  }
  return hex;
}

}  // namespace

// The route handlers capture a pointer to this object, so it must stay at one address, which
// Server's unique_ptr ensures. `http` is declared last and so destroyed first, while the archives
// its handlers use still exist.
struct Server::State {
  std::vector<std::unique_ptr<ServedArchive>> archives;
  std::string token;
  int port = 0;
  httplib::Server http;

  // The archive and entry a request's path names, or the response says why not.
  const ServedArchive* ArchiveOf(const httplib::Request& request, httplib::Response& response) {
    // An archive's number in the URL is its position in `archives`. The route pattern lets only
    // digits through, so IndexOf fails here just for a number too large.
    const auto index = IndexOf(request.matches[1]);
    if (!index || *index >= archives.size()) {
      SendError(response, 404, "no such archive");
      return nullptr;
    }
    return archives[*index].get();
  }
  const Entry* EntryOf(const ServedArchive& served, const httplib::Request& request,
                       httplib::Response& response) {
    // Needs a route with a second capture group, that is, one built on the `entry` pattern in
    // Routes. On null the error response is already filled in, so the caller only has to return.
    const auto index = IndexOf(request.matches[2]);
    const Entry* entry = index ? DirectoryEntry(served, *index) : nullptr;
    if (entry == nullptr) SendError(response, 404, "no such entry");
    return entry;
  }

  void Routes();
};

// Needs `token` set beforehand, since it is built into every path registered here. `port` may
// still be 0, as it is read when a request arrives.
void Server::State::Routes() {
  const std::string root = "/" + token;
  // A header and a small body go out at once, not 40 ms apart (Nagle's
  // algorithm against the client's delayed acknowledgement).
  http.set_tcp_nodelay(true);
  // The token is part of the URL, so no-referrer keeps it from being passed on in a Referer
  // header. With nosniff the browser keeps to the declared type instead of guessing one from an
  // entry's bytes.
  http.set_default_headers({{"Content-Security-Policy", kContentSecurityPolicy},
                            {"X-Content-Type-Options", "nosniff"},
                            {"Referrer-Policy", "no-referrer"},
                            {"Cache-Control", "no-store"}});
  // The token and the Host first, for every request, the unknown ones too.
  http.set_pre_routing_handler(
      [this, root](const httplib::Request& request, httplib::Response& response) {
        const std::string port_text = std::to_string(port);
        const std::string host = request.get_header_value("Host");
        const bool host_ok = host == "127.0.0.1:" + port_text || host == "localhost:" + port_text;
        const std::string_view path = request.path;
        // The size test comes first so that the cut prefix is as long as `root`. The last test
        // wants the path to end or a slash to follow, so the token with an extra character behind
        // it fails.
        const bool token_ok = path.size() >= root.size() &&
                              SameSecret(path.substr(0, root.size()), root) &&
                              (path.size() == root.size() || path[root.size()] == '/');
        // Unhandled passes the request on to the routes below. A wrong host and a wrong token get
        // the same 403, which does not tell them apart.
        if (host_ok && token_ok) return httplib::Server::HandlerResponse::Unhandled;
        response.status = 403;
        response.set_content("403 Forbidden\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
      });

  http.Get(root, [root](const httplib::Request&, httplib::Response& response) {
    // The final slash matters to relative links: from "/token/" the name viewer.js resolves below
    // the token, from "/token" it would resolve beside it.
    response.set_redirect(root + "/");
  });
  for (const PageFile& file : kPageFiles) {
    const std::string path = root + "/" + (file.name == "index.html" ? "" : std::string(file.name));
    // Capturing by reference outlives the loop because `file` refers to an element of kPageFiles,
    // which has static storage.
    http.Get(path, [&file](const httplib::Request&, httplib::Response& response) {
      response.set_content(file.body.data(), file.body.size(),
                           std::string(file.media_type).c_str());
    });
  }

  http.Get(root + "/api/archives", [this](const httplib::Request&, httplib::Response& response) {
    Json list = Json::array();
    // Keeps the order of `archives`, so a position in this list is the number that the other paths
    // take.
    for (const auto& served : archives) {
      list.push_back({{"name", served->name},
                      {"file_size", served->archive.file_size()},
                      {"entries", served->archive.directory().size()}});
    }
    SendJson(response, list);
  });
  // The groups are numbered from the left: the archive is match 1, and the entry added to the
  // pattern further down is match 2. ArchiveOf and EntryOf depend on that.
  const std::string archive = root + R"(/api/archives/(\d+))";
  http.Get(archive, [this](const httplib::Request& request, httplib::Response& response) {
    if (const ServedArchive* served = ArchiveOf(request, response)) {
      response.set_content(served->summary, kJson);
    }
  });
  const std::string entry = archive + R"(/entries/(\d+))";
  http.Get(entry + "/preview",
           [this](const httplib::Request& request, httplib::Response& response) {
             const ServedArchive* served = ArchiveOf(request, response);
             // EntryOf is skipped when the archive is unknown, so the first 404 is not overwritten
             // by a second.
             const Entry* found = served ? EntryOf(*served, request, response) : nullptr;
             if (found != nullptr) SendJson(response, PreviewOf(served->archive, *found));
           });
  http.Get(entry + "/sound.wav",
           [this](const httplib::Request& request, httplib::Response& response) {
             const ServedArchive* served = ArchiveOf(request, response);
             const Entry* found = served ? EntryOf(*served, request, response) : nullptr;
             if (found == nullptr) return;
             // Checked before reading, because ReadBytes would quietly stop at the limit and hand
             // the decoder a truncated sound.
             if (found->length > kSoundBytes) return SendError(response, 413, "too large to play");
             auto bytes = ReadBytes(served->archive, *found, 0, kSoundBytes);
             if (!bytes) return SendError(response, 500, bytes.error().message);
             auto sound = DecoderProcess::Get().DecodeSound(*bytes);
             if (const auto* failure = std::get_if<DecodeFailure>(&sound)) {
               return SendError(response, 422, failure->reason);
             }
             const std::string& wav = std::get<SoundPreview>(sound).wav;
             response.set_content(wav, "audio/wav");
           });
  http.Get(entry + "/hex", [this](const httplib::Request& request, httplib::Response& response) {
    const ServedArchive* served = ArchiveOf(request, response);
    const Entry* found = served ? EntryOf(*served, request, response) : nullptr;
    if (found == nullptr) return;
    const auto page = request.has_param("page") ? IndexOf(request.get_param_value("page"))
                                                : std::optional<std::size_t>(0);
    // Rounds up: 4096 bytes make 1 page and 4097 make 2. An empty entry has 0 pages, yet page 0 is
    // still answered, with empty hex. Any other page lies below `pages`, so its offset falls
    // inside the entry.
    const std::uint64_t pages = (found->length + kHexPage - 1) / kHexPage;
    if (!page || (*page >= pages && *page != 0)) return SendError(response, 404, "no such page");
    auto bytes = ReadBytes(served->archive, *found, *page * kHexPage, kHexPage);
    if (!bytes) return SendError(response, 500, bytes.error().message);
    SendJson(response, {{"offset", *page * kHexPage},
                        {"length", found->length},
                        {"page", *page},
                        {"pages", pages},
                        {"hex", HexOf(*bytes)}});
  });
  http.Get(entry + "/file", [this](const httplib::Request& request, httplib::Response& response) {
    const ServedArchive* served = ArchiveOf(request, response);
    const Entry* found = served ? EntryOf(*served, request, response) : nullptr;
    if (found == nullptr) return;
    if (found->name.empty()) return SendError(response, 404, "qorun creates no file for it");
    response.set_header("Content-Disposition",
                        "attachment; filename=\"" + SafeFileName(found->name) + "\"");
    // The provider runs after this handler has returned, so it takes its own copy of the entry and
    // a pointer to the archive, which State owns, and no reference to a local.
    const Archive* source = &served->archive;
    const Entry file = *found;
    response.set_content_provider(
        static_cast<std::size_t>(file.length), "application/octet-stream",
        [source, file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          // The library calls again with a higher offset until the full length is sent: 150000
          // bytes go out as 65536, 65536 and 18928. The status and length have gone out by then,
          // so a failed read can only break off the transfer by returning false.
          std::vector<std::byte> block(std::min(length, kDownloadBlock));
          auto read = source->Read(file, offset, block);
          if (!read || *read == 0) return false;
          return sink.write(reinterpret_cast<const char*>(block.data()), *read);
        });
  });
  http.Get(archive + "/zip", [this](const httplib::Request& request, httplib::Response& response) {
    const ServedArchive* served = ArchiveOf(request, response);
    if (served == nullptr) return;
    std::vector<const Entry*> chosen;
    if (!request.has_param("entries")) {
      for (const Entry& file : served->archive.entries()) chosen.push_back(&file);
    } else {
      const std::string list = request.get_param_value("entries");
      // Each piece between commas must be an entry number. One bad piece, such as the empty one in
      // "3,,7", turns down the whole request, while a trailing comma ends the loop and is
      // accepted.
      for (std::size_t at = 0; at < list.size();) {
        std::size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        const auto index = IndexOf(list.substr(at, end - at));
        const Entry* file = index ? DirectoryEntry(*served, *index) : nullptr;
        if (file == nullptr) return SendError(response, 404, "no such entry");
        if (file->name.empty()) return SendError(response, 404, "qorun creates no file for it");
        chosen.push_back(file);
        at = end + 1;
      }
      // Directory order, so that of two entries of one name the later wins.
      std::sort(chosen.begin(), chosen.end(),
                [](const Entry* a, const Entry* b) { return a->index < b->index; });
      // unique drops only neighbours, so it relies on the sort having brought repeats together:
      // "5,2,5" comes down to 2 and 5.
      chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    }
    // The zip is complete before any of the response is sent, so a failure can still be a 500 and
    // the length is known up front.
    auto zip = MakeZip(served->archive, chosen);
    if (!zip) return SendError(response, 500, zip.error().message);
    // Without a dot rfind gives npos, and substr then keeps the whole name; "GAME.DAT" gives
    // "GAME".
    const std::string stem = served->name.substr(0, served->name.rfind('.'));
    response.set_header("Content-Disposition",
                        "attachment; filename=\"" + SafeFileName(stem) + ".zip\"");
    // The provider is stored in a std::function, which needs a copyable callable, hence shared
    // ownership. The file object lives until the last copy of the provider is gone.
    std::shared_ptr<host::PosixInputFile> file = std::move(*zip);
    response.set_content_provider(
        static_cast<std::size_t>(file->Length()), "application/zip",
        [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          std::vector<std::byte> block(std::min(length, kDownloadBlock));
          auto read = file->ReadAt(static_cast<std::int64_t>(offset), block);
          if (!read || *read == 0) return false;
          return sink.write(reinterpret_cast<const char*>(block.data()), *read);
        });
  });
}

Server::Server(std::vector<std::unique_ptr<ServedArchive>> archives, std::string token)
    : state_(std::make_unique<State>()) {
  state_->archives = std::move(archives);
  state_->token = std::move(token);
  // Comes after the token is stored, because the paths are fixed from it here; a later change to
  // the token would not reach them.
  state_->Routes();
}

// Defined here, where State is a complete type, as the unique_ptr needs in order to delete it.
Server::~Server() = default;

// Port 0 takes any free port, and the result is the port actually bound. It has to succeed before
// Serve, and the Host check compares against the port stored here.
Expected<int> Server::Bind(int port) {
  const std::string host = "127.0.0.1";
  if (port == 0) {
    state_->port = state_->http.bind_to_any_port(host);
  } else if (state_->http.bind_to_port(host, port)) {
    state_->port = port;
  } else {
    state_->port = -1;
  }
  if (state_->port <= 0) {
    return Error{ErrorCode::kIoError,
                 host + ":" + std::to_string(port) + ": cannot listen (the port may be in use)"};
  }
  return state_->port;
}

// Meaningful only after a successful Bind: the port is 0 before it and not positive after a failed
// one.
std::string Server::Url() const {
  return "http://127.0.0.1:" + std::to_string(state_->port) + "/" + state_->token + "/";
}

// Blocks the calling thread while the server runs, so Stop has to come from another thread or from
// a handler.
bool Server::Serve() { return state_->http.listen_after_bind(); }

bool Server::Listening() const { return state_->http.is_running(); }

void Server::Stop() { state_->http.stop(); }

// 16 random bytes become 32 characters from 0-9 and a-f, which need no escaping in a URL or in the
// route patterns. If the random source fails, its error is returned and no token is made.
Expected<std::string> RandomToken() {
  std::array<std::byte, 16> bits{};
  if (auto filled = host::FillRandom(bits); !filled) return filled.error();
  return HexOf(bits);
}

}  // namespace qorun::qoview
