/*
 * Gives CLI11's help and errors the program's own look. A validator built here throws UsageError
 * from inside app.parse() instead of returning a message, so its wording reaches
 * ParseCommandLine() unchanged; CLI11's own refusals arrive there as CLI::ParseError. Both end in
 * UsageFailure(), which prints the line and supplies the exit code. For help, make_help() walks
 * the option groups and has OptionHelp() lay out each option with Wrap().
 */
#include "app/command_line.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <iostream>
#include <sstream>

namespace osb {

namespace {

// Options' names start in column 3; their descriptions in column kDescColumn + 1, or on the next
// line when the name is too long.
constexpr size_t kDescColumn = 20;

std::string OptionLabel(const CLI::Option* opt) {
  std::string label;
  for (const std::string& s : opt->get_snames()) label += (label.empty() ? "-" : ", -") + s;
  for (const std::string& l : opt->get_lnames()) label += (label.empty() ? "--" : ", --") + l;
  if (opt->get_type_size() != 0 && !opt->get_type_name().empty()) {
    label += " " + opt->get_type_name();
  }
  return label;
}

std::string OptionHelp(const CLI::Option* opt) {
  std::string desc = opt->get_description();
  if (!desc.empty() && desc.back() != '.') desc += '.';
  if (opt->get_type_size() != 0 && !opt->get_default_str().empty()) {
    desc += " Default: " + opt->get_default_str() + ".";
  }
  const std::string label = "  " + OptionLabel(opt);
  // The 2 is the least gap before the description. A label of 18 characters, its two leading
  // blanks counted, is padded to 20; one of 19 gets a line of its own.
  if (label.size() + 2 <= kDescColumn) {
    return label + std::string(kDescColumn - label.size(), ' ') +
           Wrap(desc, kDescColumn, kHelpWidth, kDescColumn);
  }
  return label + "\n" + std::string(kDescColumn, ' ') +
         Wrap(desc, kDescColumn, kHelpWidth, kDescColumn);
}

// A number as a person writes it: 86400, not 86400.000000 or 8.64e+04.
std::string Plain(double v) {
  // Without a precision, to_chars() writes the shortest digits that read back as the same value,
  // so 0.000001 stays as it is. A limit has to fit in these 64 characters.
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed);
  return std::string(text, r.ptr);
}

}  // namespace

// Copies the text word by word, with column holding the width used so far on the current line.
// Runs of blanks shrink to one, and blanks at a line's start are dropped.
std::string Wrap(std::string_view text, size_t indent, size_t width, size_t first_indent) {
  std::string out;
  size_t column = first_indent;
  bool line_start = true;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\n') {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
      line_start = true;
      ++i;
      continue;
    }
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
    const std::string_view word = text.substr(i, end - i);
    // The 1 is the joining blank. With width 80 and column 74, a word of 5 letters just fits and
    // one of 6 wraps. A word longer than a whole line is written uncut, since line_start prevents
    // a second break.
    if (!line_start && column + 1 + word.size() > width) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
      line_start = true;
    }
    if (!line_start) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    line_start = false;
    i = end;
  }
  return out;
}

std::string HelpFormatter::make_help(const CLI::App* app, std::string name,
                                     CLI::AppFormatMode) const {
  std::ostringstream out;
  out << Wrap(app->get_description(), 0) << "\n\n";
  out << "Usage: " << name << " [OPTIONS]\n";
  for (const std::string& group : app->get_groups()) {
    const std::vector<const CLI::Option*> opts = app->get_options(
        [&](const CLI::Option* o) { return o->get_group() == group && o->nonpositional(); });
    if (group.empty() || opts.empty()) continue;
    out << "\n" << group << ":\n";
    for (const CLI::Option* opt : opts) out << OptionHelp(opt) << "\n";
  }
  if (!app->get_footer().empty()) out << "\n" << Wrap(app->get_footer(), 0) << "\n";
  return out.str();
}

CLI::Validator NumberIn(const std::string& option, double lo, double hi, bool lo_open) {
  const std::string range = lo_open ? "more than " + Plain(lo) + " and at most " + Plain(hi)
                                    : "from " + Plain(lo) + " to " + Plain(hi);
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        double v = 0;
        const auto r =
            std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
        // from_chars() stops at the first character it cannot use, so the end pointer is what
        // refuses "10x"; it also reads "inf" and "nan", which isfinite() refuses.
        const bool number =
            r.ec == std::errc() && r.ptr == text.data() + text.size() && std::isfinite(v);
        if (!number) {
          throw UsageError(option + " wants a number " + range + ", not \"" + text + "\"");
        }
        if (v > hi || (lo_open ? v <= lo : v < lo)) {
          throw UsageError(option + " must be " + range + ", not " + text);
        }
        return {};
      },
      "");
}

CLI::Validator Satisfies(const std::string& option, std::function<bool(const std::string&)> ok,
                         const std::string& wants) {
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        if (!ok(text)) throw UsageError(option + " wants " + wants + ", not \"" + text + "\"");
        return {};
      },
      "");
}

CLI::Validator OneOf(const std::string& option, std::vector<std::string> choices) {
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        for (const std::string& c : choices) {
          if (c == text) return {};
        }
        throw UsageError(option + " \"" + text + "\" is not known; choose " +
                         ListOfChoices(choices));
      },
      "");
}

std::string ListOfChoices(const std::vector<std::string>& choices, std::string_view last) {
  std::string list;
  for (size_t i = 0; i < choices.size(); ++i) {
    // The joining word stands before the last item only: two items give "a or b", and a single one
    // is returned alone.
    if (i > 0) list += i + 1 == choices.size() ? " " + std::string(last) + " " : ", ";
    list += choices[i];
  }
  return list;
}

int UsageFailure(std::string_view message) {
  std::cerr << "osb-advert: " << message << "\n";
  return kUsageExitCode;
}

int ParseCommandLine(CLI::App& app, int argc, const char* const* argv) {
  try {
    app.parse(argc, argv);
    return -1;
  } catch (const UsageError& e) {
    return UsageFailure(e.what());
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {
      // --help or --version, on standard output.
      app.exit(e);
      // Flushing now makes a failed write, such as to a full disk, show in the stream's state
      // while the exit code can still be changed.
      std::cout.flush();
      if (!std::cout) {
        std::cerr << "osb-advert: cannot write to standard output\n";
        return 1;
      }
      return 0;
    }
    // CLI11's own words, in the program's voice.
    std::string message = e.what();
    if (!message.empty()) {
      // tolower() is undefined for negative values other than EOF, hence the cast through unsigned
      // char.
      message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
    }
    return UsageFailure(message);
  }
}

}  // namespace osb
