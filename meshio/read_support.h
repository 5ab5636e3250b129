#pragma once
// Shared pieces of the mesh readers: a cursor over the file's bytes, number
// parsing that does not depend on the locale, and the growing vertex and
// triangle buffers. Every reader reports a failure as text in `error` and
// leaves the caller's matrices alone; only finishMesh fills them.
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <Eigen/Core>

namespace meshio {

// Vertices as x, y, z triples and triangles as zero-based index triples, in
// reading order.
struct MeshBuffers {
  std::vector<double> xyz;
  std::vector<int> tri;
  int64_t vertexCount() const { return static_cast<int64_t>(xyz.size() / 3); }
};

constexpr bool kLittleEndianHost = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
inline bool isSpace(char c) { return isBlank(c) || c == '\n'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Text cursor with a line counter for messages.
struct TextCursor {
  const char* p;
  const char* end;
  int64_t line = 1;

  TextCursor(const char* begin, const char* stop) : p(begin), end(stop) {}

  bool atEnd() const { return p >= end; }
  size_t remaining() const { return static_cast<size_t>(end - p); }
  void skipBlanks() {
    while (p < end && isBlank(*p)) ++p;
  }
  // Blanks and line ends.
  void skipSpace() {
    while (p < end && isSpace(*p)) {
      if (*p == '\n') ++line;
      ++p;
    }
  }
  bool atLineEnd() const { return p >= end || *p == '\n'; }
  // Moves past the next line end (or to the end of the text).
  void skipLine() {
    while (p < end && *p != '\n') ++p;
    if (p < end) {
      ++p;
      ++line;
    }
  }
  // Run of characters up to a blank or line end.
  std::string_view token() {
    const char* s = p;
    while (p < end && !isSpace(*p)) ++p;
    return std::string_view(s, static_cast<size_t>(p - s));
  }
  // A number starts here and ends at a delimiter (white space, the end or one
  // of `stops`); `p` moves past it only on success.
  bool number(double& x, std::string_view stops = {}) {
    const char* s = p;
    if (s < end && *s == '+') ++s;
    if (s < end && (*s == '-' || *s == '+') && s != p) return false;
    const auto r = std::from_chars(s, end, x);
    if (r.ec != std::errc() || !delimited(r.ptr, stops)) return false;
    p = r.ptr;
    return true;
  }
  bool integer(int64_t& x, std::string_view stops = {}) {
    const char* s = p;
    if (s < end && *s == '+') ++s;
    if (s < end && (*s == '-' || *s == '+') && s != p) return false;
    long long v = 0;
    const auto r = std::from_chars(s, end, v);
    if (r.ec != std::errc() || !delimited(r.ptr, stops)) return false;
    x = v;
    p = r.ptr;
    return true;
  }

 private:
  bool delimited(const char* q, std::string_view stops) const {
    return q >= end || isSpace(*q) || stops.find(*q) != std::string_view::npos;
  }
};

inline std::string lineText(int64_t line) { return "line " + std::to_string(line) + ": "; }

// A coordinate that would poison every length derived from the model.
inline bool finiteCoordinate(double x) { return std::isfinite(x); }

// Reads the three coordinates of one vertex line (comments start at '#').
inline bool readVertexLine(TextCursor& in, MeshBuffers& mesh, std::string& error) {
  for (int k = 0; k < 3; ++k) {
    in.skipBlanks();
    double x;
    if (!in.number(x, "#")) {
      error = lineText(in.line) + "a vertex needs three numeric coordinates";
      return false;
    }
    if (!finiteCoordinate(x)) {
      error = lineText(in.line) + "a vertex coordinate is not finite";
      return false;
    }
    mesh.xyz.push_back(x);
  }
  return true;
}

// Appends a polygon of n corners as the fan (0, i, i+1). Fewer than three
// corners is a malformed face.
inline bool addPolygon(const int* corners, size_t n, MeshBuffers& mesh, std::string& error) {
  if (n < 3) {
    error = "a face with fewer than three corners";
    return false;
  }
  for (size_t i = 1; i + 1 < n; ++i) {
    mesh.tri.push_back(corners[0]);
    mesh.tri.push_back(corners[i]);
    mesh.tri.push_back(corners[i + 1]);
  }
  return true;
}

// Largest count of items of at least `minBytes` bytes each that `bytes`
// bytes could hold: a declared count above it cannot be true, and is refused
// before anything is allocated for it.
inline bool countFits(int64_t count, size_t bytes, size_t minBytes) {
  if (count < 0) return false;
  if (minBytes == 0) minBytes = 1;
  return static_cast<uint64_t>(count) <= bytes / minBytes + 1;
}

// Checks every index against the vertex count and moves the buffers into
// V (nV x 3) and F (nF x 3). Only here are the caller's matrices written.
inline bool finishMesh(MeshBuffers& mesh, Eigen::MatrixXd& V, Eigen::MatrixXi& F,
                       std::string& error) {
  const int64_t nV = mesh.vertexCount();
  if (nV > INT_MAX) {
    error = "too many vertices";
    return false;
  }
  for (size_t i = 0; i < mesh.tri.size(); ++i) {
    const int v = mesh.tri[i];
    if (v < 0 || v >= nV) {
      error = "face " + std::to_string(i / 3) + " refers to vertex " + std::to_string(v) +
              ", out of range (" + std::to_string(nV) + " vertices)";
      return false;
    }
  }
  const Eigen::Index nF = static_cast<Eigen::Index>(mesh.tri.size() / 3);
  Eigen::MatrixXd newV = Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, 3, Eigen::RowMajor>>(
      mesh.xyz.data(), static_cast<Eigen::Index>(nV), 3);
  Eigen::MatrixXi newF = Eigen::Map<const Eigen::Matrix<int, Eigen::Dynamic, 3, Eigen::RowMajor>>(
      mesh.tri.data(), nF, 3);
  V.swap(newV);
  F.swap(newF);
  return true;
}

// Per-format readers over the whole file content. Each fills `mesh` or sets
// `error`.
bool readObjText(const char* begin, const char* end, MeshBuffers& mesh, std::string& error);
bool readOffText(const char* begin, const char* end, MeshBuffers& mesh, std::string& error);
bool readPly(const char* begin, const char* end, MeshBuffers& mesh, std::string& error);
bool readStl(const char* begin, const char* end, MeshBuffers& mesh, std::string& error);
bool readWrlText(const char* begin, const char* end, MeshBuffers& mesh, std::string& error);
bool readMeditText(const char* begin, const char* end, MeshBuffers& mesh, std::string& error);

}  // namespace meshio
