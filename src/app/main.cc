// osb-advert: the Orbital Starforge Beacon's advertisement show on an emulated period PC.
#include <CLI/CLI.hpp>

#include <iostream>

int main(int argc, char** argv) {
  CLI::App app{"OSB Advert: the Orbital Starforge Beacon BBS advertisement, as a mid-90s PC showed it"};
  app.set_version_flag("--version", std::string("osb-advert ") + OSB_VERSION);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end here with 0; a bad option or value is a usage error, 2.
    const int rc = app.exit(e);
    return rc == 0 ? 0 : 2;
  }
  std::cout << "osb-advert: the show is not built yet\n";
  return 0;
}
