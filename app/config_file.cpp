#include <cmath>
#include <iostream>
#include <locale>
#include <sstream>
#include <string>

#include "app/app.h"
#include "util/regular_file.h"

namespace {

// Stores the value only when it was read in full: a failed extraction would
// otherwise overwrite the parameter with 0. A non-finite value counts as
// unreadable.
template <typename T>
bool readValue(std::istream& in, T& target) {
  T value{};
  if (!(in >> value)) return false;
  if (!std::isfinite(static_cast<double>(value))) {
    in.setstate(std::ios::failbit);
    return false;
  }
  target = value;
  return true;
}

}  // namespace

void readConfigFile() {
  // A file that cannot be opened sets nothing and says nothing; one that is
  // not a regular file (a FIFO would block the read) is refused aloud.
  std::string content, error;
  const FileRead read = readRegularFile(configFileName, content, error);
  if (read == FileRead::CannotOpen) return;
  if (read != FileRead::Ok) {
    std::cerr << "Cannot read configuration \"" << configFileName << "\": " << error
              << std::endl;
    return;
  }
  std::istringstream in(content);
  // Numbers use "." whatever the user's locale.
  in.imbue(std::locale::classic());

  std::string word;
  while (in >> word) {
    bool ok = true;
    if (word == "LAMBDA")
      ok = readValue(in, cageBuilder.alignLambda);
    else if (word == "COVER_EPS")
      ok = readValue(in, cageBuilder.coverEps);
    else if (word == "COVER_REP")
      ok = readValue(in, cageBuilder.coverRep);
    else if (word == "COVER_REG")
      ok = readValue(in, cageBuilder.coverReg);
    if (!ok) break;
  }
}
