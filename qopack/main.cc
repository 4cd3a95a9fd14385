// qopack: checks, lists, extracts and builds the resource files that qorun
// extracts.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "host/process.h"
#include "qopack/commands.h"
#include "qopack/messages.h"

namespace {

constexpr int kUsageError = 2;

// "qopack" and the chosen subcommands, as the user typed them.
std::string CommandPath(const CLI::App& app) {
  std::string path = app.get_name();
  for (const CLI::App* command = &app;;) {
    const auto chosen = command->get_subcommands();
    if (chosen.empty()) return path;
    command = chosen.front();
    path += ' ' + command->get_name();
  }
}

// The deepest subcommand chosen so far: where a usage error was found.
const CLI::App& Chosen(const CLI::App& app) {
  const auto chosen = app.get_subcommands();
  return chosen.empty() ? app : Chosen(*chosen.front());
}

// Whether `word` stands only behind the "--" that ends the options, where no
// word is an option.
bool BehindEndOfOptions(const std::vector<std::string>& words, const std::string& word) {
  const auto end = std::find(words.begin() + 1, words.end(), "--");
  return end != words.end() && std::find(words.begin() + 1, end, word) == end &&
         std::find(end + 1, words.end(), word) != words.end();
}

// What went wrong, in qopack's words rather than CLI11's.
std::string UsageReason(const CLI::App& app, const CLI::Error& error,
                        const std::vector<std::string>& words) {
  std::string what = error.what();
  const CLI::App& chosen = Chosen(app);
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr || &chosen == &app) {
    // A word where the subcommand belongs is no subcommand that qopack knows.
    const CLI::App& where = chosen.remaining().empty() ? app : chosen;
    std::vector<std::string> extra = where.remaining();
    // CLI11 leaves the "--" in front of words it found no place for.
    if (!extra.empty() && extra.front() == "--") extra.erase(extra.begin());
    if (!extra.empty()) {
      const std::string& word = extra.front();
      const bool option = word.starts_with('-') && !BehindEndOfOptions(words, word);
      return (option            ? "unknown option '"
              : &chosen == &app ? "unknown command '"
                                : "unexpected argument '") +
             word + "'";
    }
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    const std::string name = what.substr(0, what.find(": "));
    if (what.find(": At Most ") != std::string::npos) return name + ": given more than once";
    if (what.ends_with(" missing")) return name + ": needs a value";
  }
  if (&chosen == &app && dynamic_cast<const CLI::RequiredError*>(&error) != nullptr &&
      app.get_subcommands().empty()) {
    return "a command is required";
  }
  return what;
}

// The command line with `qopack help [COMMAND]` read as `qopack [COMMAND]
// --help`, and `qopack help WORD` as `qopack WORD` where WORD is no command.
std::vector<std::string> Words(CLI::App& app, int argc, char** argv) {
  std::vector<std::string> words(argv, argv + argc);
  if (words.size() < 2 || words.size() > 3 || words[1] != "help") return words;
  words.erase(words.begin() + 1);
  const bool command =
      words.size() == 1 ||
      !app.get_subcommands([&](CLI::App* sub) { return sub->get_name() == words[1]; }).empty();
  if (command) words.push_back("--help");
  return words;
}

// An option given as "--name=" with nothing behind the "=", which CLI11
// would fill with the next word; nothing when there is none.
std::optional<std::string> EmptyOption(const std::vector<std::string>& words) {
  for (std::size_t i = 1; i < words.size() && words[i] != "--"; ++i) {
    if (words[i].starts_with("--") && words[i].size() > 3 && words[i].ends_with('=')) {
      return words[i].substr(0, words[i].size() - 1);
    }
  }
  return std::nullopt;
}

int Main(int argc, char** argv) {
  CLI::App app("Checks, lists, extracts and builds the resource files that qorun extracts.",
               "qopack");
  app.set_version_flag("--version", "qopack " QORUN_VERSION, "Show the version and exit");
  app.require_subcommand(1);
  app.footer(
      "Exit status: 0 on success, 1 on an error or when qorun would not extract the archive "
      "in full, 2 on a usage error.");

  qorun::qopack::Action action;
  qorun::qopack::AddCommands(app, action);

  std::vector<std::string> words = Words(app, argc, argv);
  app.failure_message([&words](const CLI::App* failed, const CLI::Error& error) {
    return "qopack: " + UsageReason(*failed, error, words) + "\nTry '" + CommandPath(*failed) +
           " --help' for more information.\n";
  });
  if (const auto option = EmptyOption(words)) {
    std::cerr << "qopack: " << *option << ": needs a value\nTry 'qopack --help' for more "
              << "information.\n";
    return kUsageError;
  }
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  try {
    app.parse(static_cast<int>(pointers.size()), pointers.data());
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error, std::cout, std::cerr);
    return status == static_cast<int>(CLI::ExitCodes::Success) ? 0 : kUsageError;
  }
  const int status = action();
  // Lines that could not be written are a failure, said once.
  if (!std::cout.flush()) {
    return qorun::qopack::ReportError(
        std::cerr, qorun::qopack::Refused("stdout", "write error", qorun::ErrorCode::kIoError));
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  qorun::host::OpenStandardDescriptors();
  qorun::host::IgnoreFileSizeSignal();
  try {
    return Main(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "qopack: " << error.what() << '\n';
    return 1;
  }
}
