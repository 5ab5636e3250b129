#include <cmath>
#include <iomanip>
#include <iostream>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "cage/cage_builder.h"
#include "util/atomic_file.h"
#include "util/regular_file.h"

namespace {

// Every slide is 13 numbers (position, centre, normal, two scaled axes), each
// at least one character and preceded by white space.
constexpr long long kMinBytesPerSlide = 26;

// Stores the value only when it was read in full and is finite; a failed
// extraction would otherwise overwrite the target with 0.
bool readDouble(std::istream& in, double& target) {
  double value = 0.0;
  if (!(in >> value) || !std::isfinite(value)) return false;
  target = value;
  return true;
}

bool readInt(std::istream& in, int& target) {
  int value = 0;
  if (!(in >> value)) return false;
  target = value;
  return true;
}

bool readVector(std::istream& in, Eigen::Vector3d& target) {
  Eigen::Vector3d value;
  for (int k = 0; k < 3; ++k)
    if (!readDouble(in, value(k))) return false;
  target = value;
  return true;
}

// Splits a stored semi-axis vector into its unit axis and length; a zero or
// overflowing length has no direction.
bool splitAxis(const Eigen::Vector3d& scaled, Eigen::Vector3d& axis, double& radius) {
  const double length = std::sqrt(scaled(0) * scaled(0) + scaled(1) * scaled(1) +
                                  scaled(2) * scaled(2));
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  const Eigen::Vector3d unit = scaled * (1.0 / length);
  if (!unit.allFinite()) return false;
  axis = unit;
  radius = length;
  return true;
}

// Bytes between the read position and the end of the file, or -1 when the
// stream cannot tell.
long long remainingBytes(std::istream& in) {
  const std::streampos here = in.tellg();
  if (here == std::streampos(-1)) return -1;
  in.seekg(0, std::ios::end);
  const std::streampos end = in.tellg();
  in.seekg(here);
  if (end == std::streampos(-1) || !in) {
    in.clear();
    in.seekg(here);
    return -1;
  }
  return static_cast<long long>(end - here);
}

void writeVector(std::ostream& out, const Eigen::Vector3d& v) {
  out << v(0) << ' ' << v(1) << ' ' << v(2) << '\n';
}

}  // namespace

bool CageBuilder::saveProject(const std::string& path) const {
  if (verbose) std::cout << "Saving \"" << path << "\"... " << std::flush;
  const bool written = writeFileAtomically(path, [this](std::ostream& out) {
    // "." as the decimal point whatever the user's locale.
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(20);
    out << "LAMBDA " << alignLambda << '\n';
    out << "COVER_EXP " << coverExp << '\n';
    out << "COVER_EPS " << coverEps << '\n';
    out << "COVER_REP " << coverRep << '\n';
    out << "COVER_REG " << coverReg << "\n\n";
    out << cutSlides.size() << '\n';
    for (size_t i = 0; i < cutSlides.size(); ++i) {
      const CutSlide& slide = cutSlides[i];
      out << i << '\n';
      writeVector(out, slide.center);
      writeVector(out, slide.normal);
      writeVector(out, slide.radiusU * slide.axisU);
      writeVector(out, slide.radiusV * slide.axisV);
    }
    return static_cast<bool>(out);
  });
  if (written && verbose) std::cout << "Done!\n" << std::flush;
  return written;
}

bool CageBuilder::loadProject(const std::string& path) {
  if (verbose) std::cout << "Loading \"" << path << "\"... " << std::flush;
  auto fail = [this]() {
    if (verbose) std::cout << "Failed!\n" << std::flush;
    return false;
  };

  // Read whole first: the check that it is a regular file comes before
  // anything could wait on it (a FIFO), and a project is small.
  std::string content, error;
  switch (readRegularFile(path, content, error)) {
    case FileRead::Ok:
      break;
    case FileRead::CannotOpen:
      return fail();
    case FileRead::NotRegular:
    case FileRead::Failed:
      std::cerr << "Cannot read project \"" << path << "\": " << error << std::endl;
      return fail();
  }
  std::istringstream in(content);
  in.imbue(std::locale::classic());

  // The keywords are never compared: the order of the values is the format.
  // Each parameter is stored as soon as it is read, so a later failure leaves
  // the earlier ones set.
  std::string keyword;
  if (!(in >> keyword) || !readDouble(in, alignLambda)) return fail();
  if (!(in >> keyword) || !readDouble(in, coverExp)) return fail();
  if (!(in >> keyword) || !readDouble(in, coverEps)) return fail();
  if (!(in >> keyword) || !readInt(in, coverRep)) return fail();
  if (!(in >> keyword) || !readDouble(in, coverReg)) return fail();

  int count = 0;
  if (!readInt(in, count) || count < 0) return fail();
  // A count the rest of the file cannot hold is as unreadable as a missing
  // slide; refusing it here avoids allocating for it.
  const long long remaining = remainingBytes(in);
  if (remaining >= 0 && static_cast<long long>(count) > remaining / kMinBytesPerSlide)
    return fail();

  // Read into a local list, so that a failure inside it leaves the slides as
  // they were.
  std::vector<CutSlide> slides;
  if (remaining >= 0) slides.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    int position = 0;
    CutSlide slide;
    Eigen::Vector3d scaledU, scaledV;
    if (!readInt(in, position) || !readVector(in, slide.center) ||
        !readVector(in, slide.normal) || !readVector(in, scaledU) || !readVector(in, scaledV))
      return fail();
    if (!splitAxis(scaledU, slide.axisU, slide.radiusU) ||
        !splitAxis(scaledV, slide.axisV, slide.radiusV))
      return fail();
    slides.push_back(slide);
  }
  cutSlides = std::move(slides);
  if (verbose) std::cout << "Done!\n" << std::flush;

  recompute();
  return true;
}
