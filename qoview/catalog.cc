/*
 * Opens the archives named on the command line and builds, once for each, the JSON text that
 * describes its directory. OpenArchives does both before it returns, so an archive that cannot be
 * opened ends the whole call and drops those opened earlier. DirectoryEntry later maps an index to
 * its entry.
 */
#include "qoview/catalog.h"

#include <string_view>
#include <unordered_map>
#include <utility>

#include "format/name_text.h"

namespace qorun::qoview {
namespace {

std::string FileName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Summary(const ServedArchive& served) {
  const Archive& archive = served.archive;
  // The entry each created name is last written by.
  std::unordered_map<std::string_view, std::size_t> writer;
  // Later entries overwrite earlier ones here: if entries 2 and 5 both create A.TXT, the map keeps
  // 5, and entry 2 becomes "replaced" with detail 5.
  for (const Entry& entry : archive.entries()) writer[entry.name] = entry.index;
  const Stop* stop = archive.stop();

  Json entries = Json::array();
  for (const Entry& entry : archive.directory()) {
    Json state = "written";
    Json detail = nullptr;
    // The stop is tested first, so an entry behind it is never reported as replaced.
    if (stop != nullptr && entry.index > stop->index) {
      state = "behind";
    } else if (stop != nullptr && entry.index == stop->index) {
      state = "stop";
      detail = std::string(stop->message);
    } else if (const auto last = writer.find(entry.name);
               last != writer.end() && last->second != entry.index) {
      state = "replaced";
      detail = last->second;
    }
    entries.push_back(
        Json::array({entry.index, entry.name, LosslessName(entry.stored_name), entry.offset,
                     entry.size, entry.length, entry.length - entry.stored_length, state, detail}));
  }
  Json summary = {{"name", served.name},
                  {"file_size", archive.file_size()},
                  {"check", CheckOf(archive.descriptor(), served.path)},
                  {"entries", std::move(entries)}};
  // Bytes that are not valid UTF-8 become U+FFFD; the default handler would throw.
  return summary.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

Expected<std::vector<std::unique_ptr<ServedArchive>>> OpenArchives(
    const std::vector<std::string>& paths) {
  std::vector<std::unique_ptr<ServedArchive>> served;
  for (const std::string& path : paths) {
    auto archive = Archive::Open(path);
    if (!archive) return archive.error();
    // Made without a summary first, since Summary reads the finished object.
    served.push_back(std::make_unique<ServedArchive>(
        ServedArchive{path, FileName(path), std::move(*archive), ""}));
    served.back()->summary = Summary(*served.back());
  }
  return served;
}

const Entry* DirectoryEntry(const ServedArchive& served, std::size_t index) {
  const auto directory = served.archive.directory();
  return index < directory.size() ? &directory[index] : nullptr;
}

}  // namespace qorun::qoview
