#include "meshio/mesh_writer.h"

#include <charconv>
#include <iostream>
#include <new>
#include <string>

#include "util/atomic_file.h"

namespace {

// Text is gathered in blocks of about this size before each stream write:
// formatting per number through the stream would dominate a large mesh.
constexpr size_t kBlockBytes = 1 << 20;

class BlockWriter {
 public:
  explicit BlockWriter(std::ostream& out) : out(out) { block.reserve(kBlockBytes + 256); }

  void text(const char* s, size_t n) { block.append(s, n); }
  void text(const char* s) { block.append(s); }
  // Shortest text that reads back to the same double, in the "C" format
  // whatever the locale.
  void number(double x) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, x);
    block.append(buf, static_cast<size_t>(r.ptr - buf));
  }
  void number(long long i) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, i);
    block.append(buf, static_cast<size_t>(r.ptr - buf));
  }
  bool endLine() {
    block.push_back('\n');
    return block.size() < kBlockBytes || flush();
  }
  bool flush() {
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    block.clear();
    return static_cast<bool>(out);
  }

 private:
  std::ostream& out;
  std::string block;
};

bool writeBody(std::ostream& out, bool obj, const Eigen::MatrixXd& V,
               const Eigen::MatrixXi& F) {
  BlockWriter w(out);
  if (!obj) {
    w.text("OFF\n");
    w.number(static_cast<long long>(V.rows()));
    w.text(" ");
    w.number(static_cast<long long>(F.rows()));
    w.text(" 0");
    w.endLine();
  }
  for (Eigen::Index v = 0; v < V.rows(); ++v) {
    if (obj) w.text("v ", 2);
    for (int c = 0; c < 3; ++c) {
      if (c > 0) w.text(" ", 1);
      w.number(V(v, c));
    }
    if (!w.endLine()) return false;
  }
  const long long base = obj ? 1 : 0;
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    w.text(obj ? "f " : "3 ", 2);
    for (int c = 0; c < 3; ++c) {
      if (c > 0) w.text(" ", 1);
      w.number(static_cast<long long>(F(f, c)) + base);
    }
    if (!w.endLine()) return false;
  }
  return w.flush();
}

}  // namespace

bool writeMesh(const std::string& path, const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  const size_t dot = path.rfind('.');
  const std::string ending = dot == std::string::npos ? std::string() : path.substr(dot);
  const bool obj = ending == ".obj" || ending == ".OBJ";
  const bool off = ending == ".off" || ending == ".OFF";
  if (!obj && !off) {
    std::cerr << "^write Unsupported extension: " << ending << std::endl;
    return false;
  }
  // A face naming a vertex that is not written would make a file that no
  // reader accepts; refuse it rather than leave such a file behind.
  if ((V.rows() > 0 && V.cols() != 3) || (F.rows() > 0 && F.cols() != 3)) {
    std::cerr << "Cannot write \"" << path << "\": not a triangle mesh" << std::endl;
    return false;
  }
  if (F.size() > 0 && (F.minCoeff() < 0 || F.maxCoeff() >= V.rows())) {
    std::cerr << "Cannot write \"" << path << "\": faces refer to missing vertices"
              << std::endl;
    return false;
  }
  // Readers, ours included, refuse "nan" and "inf", and such a mesh would
  // replace a good file with one that cannot be used.
  if (!V.allFinite()) {
    std::cerr << "Cannot write \"" << path << "\": the mesh has non-finite coordinates"
              << std::endl;
    return false;
  }
  try {
    return writeFileAtomically(
        path, [&](std::ostream& out) { return writeBody(out, obj, V, F); });
  } catch (const std::bad_alloc&) {
    std::cerr << "Cannot write \"" << path << "\": out of memory" << std::endl;
    return false;
  }
}
