// qopack: lists and builds the resource files that qorun extracts.
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "qopack/create_command.h"
#include "qopack/list_command.h"

namespace {

constexpr int kUsageError = 2;

constexpr std::string_view kUsage =
    "usage: qopack create ARCHIVE FILE...\n"
    "       qopack list ARCHIVE\n";

constexpr std::string_view kHelp =
    "Lists and builds the resource files that qorun extracts.\n"
    "\n"
    "  create ARCHIVE FILE...  store each FILE under its DOS name (upper case,\n"
    "                          8.3), in the order given; ARCHIVE is replaced\n"
    "                          only once the new one is complete\n"
    "  list ARCHIVE            show every entry, and warn where qorun would stop\n"
    "  --help                  show this text\n"
    "  --version               show the version\n"
    "\n"
    "Exit status: 0 on success, 1 on an error or when qorun would stop on an\n"
    "entry of the listed archive, 2 on a usage error.\n";

int UsageError(std::string_view why) {
  std::cerr << "qopack: " << why << '\n' << kUsage;
  return kUsageError;
}

int Main(const std::vector<std::string>& args) {
  if (args.empty()) return UsageError("no command given");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h") {
    std::cout << kUsage << '\n' << kHelp;
    return 0;
  }
  if (command == "--version") {
    std::cout << "qopack " QORUN_VERSION "\n";
    return 0;
  }
  if (command == "create") {
    if (args.size() < 3) return UsageError("create needs an archive and at least one file");
    return qorun::qopack::CreateArchive(args[1], {args.begin() + 2, args.end()}, std::cerr);
  }
  if (command == "list") {
    if (args.size() != 2) return UsageError("list needs exactly one archive");
    const int status = qorun::qopack::ListArchive(args[1], std::cout, std::cerr);
    std::cout.flush();
    return status;
  }
  return UsageError("unknown command '" + command + "'");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main({argv + 1, argv + argc});
  } catch (const std::exception& error) {
    std::cerr << "qopack: " << error.what() << '\n';
    return 1;
  }
}
