#include "host/run/charset.h"

#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

namespace osb {

namespace {

// "UTF-8", "utf8", "UTF8" alike.
bool NamesUtf8(std::string_view codeset) {
  std::string folded;
  for (const char c : codeset) {
    if (c != '-' && c != '_')
      folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return folded == "utf8";
}

// The locale the environment names for characters; "" for the C locale.
std::string CtypeLocaleName() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return "";
}

bool LocaleIsUtf8() {
  const std::string name = CtypeLocaleName();
  // The name says it ("en_GB.UTF-8", "C.utf8"), even where that locale is not installed, as
  // on many a minimal system whose terminal is UTF-8 all the same.
  const size_t dot = name.find('.');
  if (dot != std::string::npos) {
    const size_t at = name.find('@', dot);
    return NamesUtf8(
        std::string_view(name).substr(dot + 1, at == std::string::npos ? at : at - dot - 1));
  }
  if (name.empty() || name == "C" || name == "POSIX") return false;
  // A name without a codeset ("en_US"): the installed locale's own.
  const locale_t locale = newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return false;
  const bool utf8 = NamesUtf8(nl_langinfo_l(CODESET, locale));
  freelocale(locale);
  return utf8;
}

}  // namespace

Charset CharsetFromEnvironment() {
  if (LocaleIsUtf8()) return Charset::kUtf8;
  return TerminalIs("linux") ? Charset::kCp437 : Charset::kAscii;
}

bool TerminalIs(std::string_view name) {
  const char* term = std::getenv("TERM");
  return term && std::string_view(term) == name;
}

}  // namespace osb
