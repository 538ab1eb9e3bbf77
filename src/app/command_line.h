// The command line's house style on top of CLI11: help wrapped to 80 columns with one way of
// stating defaults, checks that quote a value as it was typed, and errors that all start with
// "osb-advert:" and exit 2.
//
// An option is added in one place, main.cc, bound straight into the field of the host's options
// struct it sets; the struct's initial value is the default shown in --help
// (capture_default_str()). Its check, if any, is one of the validators below, run on the text
// before CLI11 converts it.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace osb {

inline constexpr int kUsageExitCode = 2;
inline constexpr int kHelpWidth = 80;

// A bad value on the command line; its message is shown after "osb-advert: ".
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Help in the program's style: description, usage, the option groups in the order they were
// made, then the footer. Each option's description is one paragraph; its default, when it has
// one, follows as "Default: X." Validators' and requirements' own notes are left out: a group's
// title says what its options need.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override;
};

// `text` wrapped at spaces to lines of at most `width` columns. The first line goes on from
// column `first_indent` (its indent is not written: a label may stand there); the others are
// indented by `indent` spaces. A "\n" in `text` starts a new line.
std::string Wrap(std::string_view text, size_t indent, size_t width = kHelpWidth,
                 size_t first_indent = 0);

// A decimal number from `lo` to `hi` (more than `lo` when `lo_open`). The refusal quotes the
// text as typed, so "1e9" is not echoed back as "1e+09".
CLI::Validator NumberIn(const std::string& option, double lo, double hi, bool lo_open = false);

// Text that `ok` accepts; refused as "OPTION wants WANTS, not "TEXT"".
CLI::Validator Satisfies(const std::string& option, std::function<bool(const std::string&)> ok,
                         const std::string& wants);

// One of `choices`, exactly as written.
CLI::Validator OneOf(const std::string& option, std::vector<std::string> choices);

// "a, b, c or d".
std::string ListOfChoices(const std::vector<std::string>& choices, std::string_view last = "or");

// Parses the command line. Returns -1 to go on, or the exit code when the program is done:
// 0 after --help or --version, kUsageExitCode after an error (already reported).
int ParseCommandLine(CLI::App& app, int argc, const char* const* argv);

// Reports a usage error: "osb-advert: <message>" on standard error. Returns kUsageExitCode.
int UsageFailure(std::string_view message);

}  // namespace osb
