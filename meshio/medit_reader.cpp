// MEDIT ascii .mesh: keyword sections, "Vertices" n then n lines x y z ref,
// "Triangles" n then n lines i j k ref with one-based indices. Other sections
// (Edges, Quadrilaterals, Tetrahedra, ...) are read past: their entries are
// numbers up to the next keyword.
#include "meshio/read_support.h"

namespace meshio {

namespace {

void skipSpaceAndComments(TextCursor& in) {
  for (;;) {
    in.skipSpace();
    if (in.atEnd() || *in.p != '#') return;
    in.skipLine();
  }
}

}  // namespace

bool readMeditText(const char* begin, const char* end, MeshBuffers& mesh, std::string& error) {
  TextCursor in(begin, end);
  auto readCount = [&](const char* section, int64_t perEntry, int64_t& n) {
    skipSpaceAndComments(in);
    // Shortest entry: one digit and a separator per number.
    if (!in.integer(n) || n < 0 || n > INT_MAX ||
        !countFits(n, in.remaining(), static_cast<size_t>(2 * perEntry))) {
      error = lineText(in.line) + "bad " + section + " count";
      return false;
    }
    return true;
  };
  for (;;) {
    skipSpaceAndComments(in);
    if (in.atEnd()) break;
    const int64_t line = in.line;
    if (!isLetter(*in.p)) {
      error = lineText(line) + "a number where a section keyword was expected";
      return false;
    }
    const std::string_view word = in.token();
    if (word == "End") break;
    if (word == "Dimension") {
      int64_t d;
      skipSpaceAndComments(in);
      if (!in.integer(d) || d != 3) {
        error = lineText(line) + "only three-dimensional meshes are read";
        return false;
      }
    } else if (word == "Vertices") {
      int64_t n;
      if (!readCount("Vertices", 4, n)) return false;
      mesh.xyz.reserve(mesh.xyz.size() + static_cast<size_t>(n) * 3);
      for (int64_t v = 0; v < n; ++v) {
        for (int k = 0; k < 4; ++k) {
          skipSpaceAndComments(in);
          double x;
          if (!in.number(x)) {
            error = lineText(in.line) + (in.atEnd() ? "the file ends inside Vertices"
                                                    : "a vertex entry is not a number");
            return false;
          }
          if (k == 3) continue;  // reference number
          if (!finiteCoordinate(x)) {
            error = lineText(in.line) + "a vertex coordinate is not finite";
            return false;
          }
          mesh.xyz.push_back(x);
        }
      }
    } else if (word == "Triangles") {
      int64_t n;
      if (!readCount("Triangles", 4, n)) return false;
      mesh.tri.reserve(mesh.tri.size() + static_cast<size_t>(n) * 3);
      for (int64_t t = 0; t < n; ++t) {
        for (int k = 0; k < 4; ++k) {
          skipSpaceAndComments(in);
          int64_t i;
          if (!in.integer(i)) {
            error = lineText(in.line) + (in.atEnd() ? "the file ends inside Triangles"
                                                    : "a triangle entry is not an integer");
            return false;
          }
          if (k == 3) continue;  // reference number
          if (i < 1 || i > INT_MAX) {
            error = lineText(in.line) + "triangle index " + std::to_string(i) + " out of range";
            return false;
          }
          mesh.tri.push_back(static_cast<int>(i - 1));
        }
      }
    } else {
      // MeshVersionFormatted and every section not read: skip its numbers.
      for (;;) {
        skipSpaceAndComments(in);
        if (in.atEnd() || isLetter(*in.p)) break;
        in.token();
      }
    }
  }
  return true;
}

}  // namespace meshio
