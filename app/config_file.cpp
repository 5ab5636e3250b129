#include <cmath>
#include <fstream>
#include <locale>
#include <string>

#include "app/app.h"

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
  std::ifstream in;
  // Numbers use "." whatever the user's locale.
  in.imbue(std::locale::classic());
  in.open(configFileName);
  if (!in) return;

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
