#include "qomount/command_line.h"

#include <fuse_lowlevel.h>
#include <fuse_opt.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string_view>

namespace qorun::qomount {

namespace {

Error UsageError(std::string reason) {
  return Error{ErrorCode::kInvalidArgument, std::move(reason)};
}

// Splits one -o argument at its commas; libfuse's "\," stays inside an option.
std::vector<std::string> SplitOptions(std::string_view list) {
  std::vector<std::string> options(1);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == '\\' && i + 1 < list.size()) {
      options.back() += list.substr(i, 2);
      ++i;
    } else if (list[i] == ',') {
      options.emplace_back();
    } else {
      options.back() += list[i];
    }
  }
  return options;
}

enum OptionKey { kRw, kAutoUnmount, kNoAutoUnmount, kNonempty, kForce, kUid, kGid, kUmask };

// FUSE_OPT_KEY, whose -1U clang takes for a narrowing: libfuse tells a key
// from an offset by exactly that value.
constexpr fuse_opt KeyOption(const char* pattern, OptionKey key) {
  return fuse_opt{pattern, static_cast<unsigned long>(-1U), key};
}

// qomount's own options; libfuse's are left for fuse_parse_cmdline and the
// session.
const fuse_opt kOptions[] = {
    KeyOption("rw", kRw),
    KeyOption("auto_unmount", kAutoUnmount),
    KeyOption("noauto_unmount", kNoAutoUnmount),
    KeyOption("nonempty", kNonempty),
    KeyOption("--force", kForce),
    KeyOption("uid=", kUid),
    KeyOption("gid=", kGid),
    KeyOption("umask=", kUmask),
    fuse_opt{nullptr, 0, 0},  // FUSE_OPT_END
};

struct Parsing {
  MountRequest& request;
  std::vector<std::string> operands;
  std::string problem;  // why qomount's own parsing stopped
};

// The number in `option` (after "NAME="), or nothing unless it is all digits
// of `base` and at most `limit`.
std::optional<unsigned long> Number(std::string_view option, int base, unsigned long limit) {
  const std::string digits(option.substr(option.find('=') + 1));
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return {};
  char* end = nullptr;
  const unsigned long value = std::strtoul(digits.c_str(), &end, base);
  if (*end != '\0' || value > limit) return {};
  return value;
}

// Stores the number that `option` gives in `field`; one that is no number
// of `base` up to `limit` stops the parsing.
template <typename Value, typename Field>
int TakeNumber(Parsing& parsing, std::string_view option, int base, Value limit, Field& field) {
  const auto value = Number(option, base, limit);
  if (!value) {
    parsing.problem = "bad value in -o " + std::string(option);
    return -1;
  }
  field = static_cast<Value>(*value);
  return 0;
}

int TakeArgument(void* data, const char* argument, int key, fuse_args*) {
  auto& parsing = *static_cast<Parsing*>(data);
  MountRequest& request = parsing.request;
  const std::string_view option = argument;
  switch (key) {
    case FUSE_OPT_KEY_NONOPT:
      parsing.operands.emplace_back(argument);
      return 0;
    case FUSE_OPT_KEY_OPT:
      return 1;  // libfuse's, or unknown: fuse_parse_cmdline and the session tell
    case kRw:
      parsing.problem = "the mount is read-only: -o rw is refused";
      return -1;
    case kAutoUnmount:
      request.auto_unmount = true;
      return 0;
    case kNoAutoUnmount:
      request.auto_unmount = false;
      return 0;
    case kNonempty:
      request.nonempty = true;
      return 0;
    case kForce:
      request.force = true;
      return 0;
    case kUid:
      return TakeNumber(parsing, option, 10, uid_t{std::numeric_limits<uid_t>::max() - 1},
                        request.uid);
    case kGid:
      return TakeNumber(parsing, option, 10, gid_t{std::numeric_limits<gid_t>::max() - 1},
                        request.gid);
    case kUmask:
      return TakeNumber(parsing, option, 8, mode_t{0777}, request.umask);
    default:
      return 1;
  }
}

// What libfuse says while it parses: its message becomes the usage error.
std::string* captured = nullptr;

void Capture(fuse_log_level, const char* format, va_list arguments) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format, arguments);
  std::string_view line(text);
  if (line.starts_with("fuse: ")) line.remove_prefix(6);
  while (line.ends_with('\n')) line.remove_suffix(1);
  if (captured != nullptr && captured->empty()) *captured = line;
}

struct ArgumentsFreer {
  void operator()(fuse_args* args) const { fuse_opt_free_args(args); }
};

}  // namespace

Expected<CommandLine> ParseCommandLine(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help") return CommandLine{Action::kShowHelp, {}};
    if (arg == "-V" || arg == "--version") return CommandLine{Action::kShowVersion, {}};
  }

  CommandLine command;
  MountRequest& request = command.request;
  std::vector<std::string> storage = {"qomount"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  fuse_args parsed = FUSE_ARGS_INIT(static_cast<int>(storage.size()), argv.data());
  const std::unique_ptr<fuse_args, ArgumentsFreer> freer(&parsed);

  std::string said;
  captured = &said;
  fuse_set_log_func(Capture);
  Parsing parsing{request, {}, {}};
  fuse_cmdline_opts options{};
  const bool ours = fuse_opt_parse(&parsed, &parsing, kOptions, TakeArgument) == 0;
  const bool fuses = ours && fuse_parse_cmdline(&parsed, &options) == 0;
  captured = nullptr;
  fuse_set_log_func(nullptr);
  free(options.mountpoint);  // NOLINT: libfuse's own allocation
  if (!ours || !fuses) return UsageError(!parsing.problem.empty() ? parsing.problem : said);

  request.foreground = options.foreground != 0;
  request.debug = options.debug != 0;
  request.single_thread = options.singlethread != 0;
  request.clone_fd = options.clone_fd != 0;
  request.max_idle_threads = options.max_idle_threads;
  request.max_threads = options.max_threads;
  // What is left: libfuse's -o lists for the session (its default subtype
  // among them), -d, and anything unknown.
  for (int i = 1; i < parsed.argc; ++i) {
    std::string_view arg = parsed.argv[i];
    if (arg == "-d") continue;
    if (!arg.starts_with("-o")) return UsageError("unknown option '" + std::string(arg) + "'");
    arg.remove_prefix(2);
    if (arg.empty() && i + 1 < parsed.argc) arg = parsed.argv[++i];
    for (std::string& option : SplitOptions(arg)) {
      if (option == "debug") continue;  // request.debug says it
      if (!option.empty()) request.mount_options.push_back(std::move(option));
    }
  }

  if (parsing.operands.empty()) return UsageError("no archive given");
  if (parsing.operands.size() == 1) return UsageError("no mount point given");
  if (parsing.operands.size() > 2) {
    return UsageError("unexpected argument '" + parsing.operands[2] + "'");
  }
  request.archive = parsing.operands[0];
  request.mount_point = parsing.operands[1];
  return command;
}

}  // namespace qorun::qomount
