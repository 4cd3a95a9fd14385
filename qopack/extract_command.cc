#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <memory>

#include "format/ascii.h"
#include "format/name_text.h"
#include "host/output_directory.h"
#include "host/process.h"
#include "qopack/archive_reader.h"
#include "qopack/commands.h"
#include "qopack/member_selection.h"
#include "qopack/messages.h"
#include "qopack/progress_line.h"

namespace qorun::qopack {
namespace {

// The letter case of the names that extract writes.
enum class NameCase {
  kUpper,   // as qorun writes them
  kLower,   // the same, lower-cased
  kStored,  // the name as stored in the archive
};

struct ExtractRequest {
  std::string archive;
  std::string directory = ".";
  bool keep = false;       // leave existing files as they are
  bool to_stdout = false;  // write the bytes to `out` instead
  bool verbose = false;    // name each file written
  NameCase name_case = NameCase::kUpper;
  std::vector<std::string> members;  // none: every entry
};

using host::OutputDirectory;

constexpr int kUsageError = 2;
// Stored data are copied in pieces of this size, so that the progress line
// moves during a large entry.
constexpr std::int32_t kPieceSize = std::int32_t{1} << 24;

std::string Entry(const EntryFacts& facts) {
  return "entry " + std::to_string(facts.index) + " (" + PrintableName(facts.entry.name) + ")";
}

std::string OutputName(const EntryFacts& facts, NameCase name_case) {
  switch (name_case) {
    case NameCase::kUpper:
      return *facts.file_name;
    case NameCase::kLower: {
      std::string lower = *facts.file_name;
      for (char& c : lower) c = ToLowerAscii(c);
      return lower;
    }
    case NameCase::kStored:
      // A name that the rules accept is one part, neither "." nor "..".
      return facts.entry.name;
  }
  return *facts.file_name;
}

// One extraction run: the reader, where the bytes go and how it went.
class Extraction {
 public:
  Extraction(const ExtractRequest& request, ArchiveReader& reader, std::ostream& out,
             std::ostream& errors, ProgressLine& progress)
      : request_(request), reader_(reader), out_(out), errors_(errors), progress_(progress) {}

  int status() const { return status_; }
  // Whether standard output failed, so that nothing more can be extracted.
  bool stopped() const { return output_failed_; }

  void Fail(const Error& error) {
    progress_.Clear();
    status_ = ReportError(errors_, error);
  }

  // Where the files go: a directory, or the output stream.
  bool Prepare() {
    if (request_.to_stdout) {
      out_.flush();
      auto opened = host::StandardOutput(engine_);
      if (!opened) {
        Fail(host::FileError("standard output", opened.failure()));
        return false;
      }
      stdout_ = std::move(*opened);
      return true;
    }
    // With qorun's names, over the files that qorun writes over ("readme.txt"
    // for README.TXT), as a DOS program finds files.
    auto directory =
        OutputDirectory::Open(request_.directory, request_.name_case == NameCase::kUpper
                                                      ? OutputDirectory::Names::kAsQorun
                                                      : OutputDirectory::Names::kExact);
    if (!directory) {
      Fail(host::FileError(request_.directory, directory.failure()));
      return false;
    }
    directory_ = std::move(*directory);
    return true;
  }

  void Extract(const EntryFacts& facts) {
    if (facts.stop) {
      Fail(Refused(reader_.path(), Entry(facts) + " skipped: qorun stops there with \"" +
                                       std::string(MessageText(*facts.stop)) + "\""));
      return;
    }
    const std::string name = OutputName(facts, request_.name_case);
    // As the terminal shows it, under the name of the file it writes over if
    // any: a name may hold any byte but the control bytes.
    const std::string shown = (request_.directory == "." ? "" : request_.directory + "/") +
                              PrintableName(directory_ ? directory_->HostName(name) : name);
    if (request_.to_stdout) {
      if (auto copied = Copy(facts, *stdout_); !copied) {
        // What follows would fail the same way: the first failure is the one told.
        output_failed_ = true;
        return Fail(host::FileError("standard output", copied.failure()));
      }
    } else if (!ToFile(facts, name, shown)) {
      return;
    }
    if (request_.verbose) {
      progress_.Clear();
      (request_.to_stdout ? errors_ : out_) << shown << '\n';
    }
    if (facts.zero_filled() > 0) {
      Fail(Refused(reader_.path(), Entry(facts) + " passes the end of the file: " +
                                       std::to_string(facts.zero_filled()) +
                                       " bytes were written as zeros"));
    }
  }

 private:
  bool ToFile(const EntryFacts& facts, const std::string& name, const std::string& shown) {
    const auto existing =
        request_.keep ? OutputDirectory::Existing::kKeep : OutputDirectory::Existing::kReplace;
    const host::FileIdentity identity = reader_.file().identity();
    auto created = directory_->Create(name, existing, &identity);
    if (!created) {
      Fail(host::FileError(shown, created.failure()));
      return false;
    }
    switch (created->left) {
      case OutputDirectory::Left::kNothing:
        break;
      case OutputDirectory::Left::kKept:
        return false;
      case OutputDirectory::Left::kDirectory:
        Fail(Refused(shown, "Is a directory"));
        return false;
      case OutputDirectory::Left::kOther:
        Fail(Refused(shown, "not a regular file: left as it is"));
        return false;
      case OutputDirectory::Left::kProtected:
        Fail(Refused(shown, "is the archive itself: left as it is"));
        return false;
    }
    if (auto copied = Copy(facts, created->file->file()); !copied) {
      Fail(host::FileError(shown, copied.failure()));
      return false;
    }
    if (auto committed = created->file->Commit(); !committed) {
      Fail(host::FileError(shown, committed.failure()));
      return false;
    }
    return true;
  }

  // The entry's bytes, as qorun writes them, a piece at a time.
  Status Copy(const EntryFacts& facts, OutputFile& output) {
    const std::int32_t size = std::max(facts.entry.size, 0);
    for (std::int32_t done = 0; done < size;) {
      const std::int32_t piece = std::min(kPieceSize, size - done);
      if (auto copied = reader_.resource().CopyTo(output, facts.entry.offset + done, piece);
          !copied) {
        return copied;
      }
      done += piece;
      progress_.Advance(piece);
    }
    return {};
  }

  const ExtractRequest& request_;
  ArchiveReader& reader_;
  std::ostream& out_;
  std::ostream& errors_;
  ProgressLine& progress_;
  host::CopyEngine engine_;
  std::unique_ptr<OutputDirectory> directory_;
  std::unique_ptr<host::PosixOutputFile> stdout_;
  bool output_failed_ = false;
  int status_ = 0;
};

// Writes the chosen entries, in archive order, into the directory (or to
// `out`) with exactly the bytes that qorun writes for them. An entry that
// qorun refuses, a member that chooses nothing and a file that cannot be
// written are reported on `errors` and the rest go on. Returns 0 when every
// chosen entry was written from the archive's bytes alone; 1 when something
// was skipped, failed or extracted as zeros; 2 for a malformed member.
int ExtractArchive(const ExtractRequest& request, std::ostream& out, std::ostream& errors,
                   bool show_progress) {
  auto selection = MemberSelection::Parse(request.members);
  if (!selection) {
    ReportError(errors, selection.error());
    return kUsageError;
  }
  auto reader = ArchiveReader::Open(request.archive, ArchiveReader::Empty::kRefused);
  if (!reader) return ReportError(errors, reader.error());

  // The directory is read twice: first to choose the entries and sum their
  // sizes for the progress line, then to extract them. Only the indexes are kept.
  std::vector<int> chosen;
  std::int64_t total = 0;
  const int count = (*reader)->EntryCount();
  for (int n = 0; n < count; ++n) {
    auto facts = (*reader)->Entry(n);
    if (!facts) return ReportError(errors, facts.error());
    if (selection->Chooses(*facts)) {
      chosen.push_back(n);
      if (!facts->stop) total += facts->data.length;
    }
  }

  ProgressLine progress(errors, show_progress, total);
  Extraction extraction(request, **reader, out, errors, progress);
  for (const std::string& member : selection->Unmatched()) {
    extraction.Fail(Refused(member, "not in the archive", ErrorCode::kNoSuchEntry));
  }
  if (!chosen.empty() && extraction.Prepare()) {
    for (const int n : chosen) {
      if (extraction.stopped()) break;
      auto facts = (*reader)->Entry(n);
      if (!facts) {
        extraction.Fail(facts.error());
        break;
      }
      extraction.Extract(*facts);
    }
  }
  progress.Clear();
  return extraction.status();
}

}  // namespace

void AddExtractCommand(CLI::App& app, Action& action) {
  auto request = std::make_shared<ExtractRequest>();
  CLI::App* command = app.add_subcommand(
      "extract", "Write the chosen entries, with the bytes qorun writes, into a directory");
  command->add_option("ARCHIVE", request->archive, "The resource file to extract")->required();
  command->add_option("MEMBER", request->members,
                      "A name (as qorun folds it), a glob (any case) or @N (entry N); "
                      "none: every entry");
  command
      ->add_option("-C,--directory", request->directory,
                   "Write into DIR (default: the working directory)")
      ->type_name("DIR");
  command->add_flag("-k,--keep", request->keep, "Leave files that exist as they are");
  command->add_flag("-O,--to-stdout", request->to_stdout,
                    "Write the entries' bytes to standard output");
  command->add_flag("-v,--verbose", request->verbose, "Name each file written");
  auto case_name = std::make_shared<std::string>("upper");
  command
      ->add_option("--case", *case_name,
                   "upper: the names qorun writes, over a file whose name folds alike (default); "
                   "lower: those lower-cased; stored: the names as stored")
      ->check(OneOf({"upper", "lower", "stored"}))
      ->type_name("upper|lower|stored");
  command->footer(
      "Files never go outside DIR nor through a symbolic link: a link named like an entry is "
      "replaced by the file. An entry that qorun refuses is skipped with a message; the exit "
      "status is then 1, as when bytes past the end of the archive were written as zeros.");
  RunWhenChosen(*command, action, [request, case_name] {
    request->name_case = *case_name == "lower"    ? NameCase::kLower
                         : *case_name == "stored" ? NameCase::kStored
                                                  : NameCase::kUpper;
    return ExtractArchive(*request, std::cout, std::cerr, host::StandardErrorIsTerminal());
  });
}

}  // namespace qorun::qopack
