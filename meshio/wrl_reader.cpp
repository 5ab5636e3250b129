// VRML (1.0 and 97) IndexedFaceSet geometry: the "point" arrays of
// Coordinate nodes and the "coordIndex" arrays of IndexedFaceSet nodes, with
// -1 ending each polygon. Every other node and field is read past. Commas are
// white space; '#' starts a comment.
#include "meshio/read_support.h"

namespace meshio {

namespace {

struct Scanner {
  TextCursor in;
  explicit Scanner(const char* b, const char* e) : in(b, e) {}

  // White space, commas and comments.
  void skip() {
    for (;;) {
      in.skipSpace();
      if (in.atEnd()) return;
      if (*in.p == ',') {
        ++in.p;
      } else if (*in.p == '#') {
        in.skipLine();
      } else {
        return;
      }
    }
  }
  static bool isPunct(char c) {
    return c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == '#' || c == '"';
  }
  std::string_view word() {
    const char* s = in.p;
    while (in.p < in.end && !isSpace(*in.p) && !isPunct(*in.p)) ++in.p;
    return std::string_view(s, static_cast<size_t>(in.p - s));
  }
  bool skipString() {
    ++in.p;
    while (in.p < in.end && *in.p != '"') {
      if (*in.p == '\\' && in.p + 1 < in.end) ++in.p;
      if (*in.p == '\n') ++in.line;
      ++in.p;
    }
    if (in.atEnd()) return false;
    ++in.p;
    return true;
  }
};

struct Node {
  std::string_view type;
  // For an IndexedFaceSet: its coordIndex entries count from the first point
  // array inside it (VRML 97), else from the last one read before it (VRML 1).
  int64_t ownBase = -1;
  int64_t priorBase = 0;
  size_t triStart = 0;  // its first triangle entry in the buffers
};

// Shifts the triangle entries from `start` by `base`.
bool rebase(MeshBuffers& mesh, size_t start, int64_t base, std::string& error) {
  for (size_t i = start; i < mesh.tri.size(); ++i) {
    if (mesh.tri[i] + base > INT_MAX) {
      error = "a coordIndex out of range";
      return false;
    }
    mesh.tri[i] = static_cast<int>(mesh.tri[i] + base);
  }
  return true;
}

bool insideAny(const std::vector<Node>& nodes, std::initializer_list<std::string_view> types) {
  for (const Node& n : nodes)
    for (std::string_view t : types)
      if (n.type == t) return true;
  return false;
}

}  // namespace

bool readWrlText(const char* begin, const char* end, MeshBuffers& mesh, std::string& error) {
  Scanner s(begin, end);
  std::vector<Node> nodes;
  std::string_view lastWord;
  std::vector<int> polygon;
  int64_t lastPointBase = 0;  // first vertex of the last point array
  // Index of the innermost open IndexedFaceSet, -1 when none.
  auto faceSet = [&nodes]() {
    for (size_t i = nodes.size(); i-- > 0;)
      if (nodes[i].type == "IndexedFaceSet") return static_cast<int>(i);
    return -1;
  };
  for (;;) {
    s.skip();
    if (s.in.atEnd()) break;
    const char c = *s.in.p;
    if (c == '{') {
      Node node;
      node.type = lastWord;
      node.priorBase = lastPointBase;
      node.triStart = mesh.tri.size();
      nodes.push_back(node);
      ++s.in.p;
      continue;
    }
    if (c == '}') {
      if (nodes.empty()) {
        error = lineText(s.in.line) + "unmatched \"}\"";
        return false;
      }
      const Node node = nodes.back();
      nodes.pop_back();
      if (node.type == "IndexedFaceSet" &&
          !rebase(mesh, node.triStart, node.ownBase >= 0 ? node.ownBase : node.priorBase,
                  error))
        return false;
      ++s.in.p;
      continue;
    }
    if (c == '[' || c == ']') {
      ++s.in.p;
      continue;
    }
    if (c == '"') {
      if (!s.skipString()) {
        error = "the file ends inside a string";
        return false;
      }
      continue;
    }
    const std::string_view w = s.word();
    const std::string_view parent = nodes.empty() ? std::string_view() : nodes.back().type;
    const bool coordinates = w == "point" && (nodes.empty() || parent == "Coordinate" ||
                                              parent == "Coordinate3") &&
                             !insideAny(nodes, {"IndexedLineSet", "PointSet"});
    const bool indices = w == "coordIndex" && (nodes.empty() || parent == "IndexedFaceSet");
    lastWord = w;
    if (!coordinates && !indices) continue;

    s.skip();
    const bool bracketed = !s.in.atEnd() && *s.in.p == '[';
    if (bracketed) ++s.in.p;
    const int64_t line = s.in.line;
    if (coordinates) {
      lastPointBase = mesh.vertexCount();
      const int set = faceSet();
      if (set >= 0 && nodes[static_cast<size_t>(set)].ownBase < 0)
        nodes[static_cast<size_t>(set)].ownBase = lastPointBase;
      // A single value may stand without brackets.
      for (int64_t k = 0;; ++k) {
        s.skip();
        if (bracketed ? (!s.in.atEnd() && *s.in.p == ']') : k == 3) {
          if (k % 3 != 0) {
            error = lineText(line) + "a point array whose length is not a multiple of 3";
            return false;
          }
          if (bracketed) ++s.in.p;
          break;
        }
        double x;
        if (!s.in.number(x, ",]#")) {
          error = lineText(s.in.line) + (s.in.atEnd() ? "the file ends inside a point array"
                                                      : "a point coordinate is not a number");
          return false;
        }
        if (!finiteCoordinate(x)) {
          error = lineText(s.in.line) + "a point coordinate is not finite";
          return false;
        }
        mesh.xyz.push_back(x);
      }
    } else {
      if (!bracketed) {
        error = lineText(line) + "coordIndex without its [ ]";
        return false;
      }
      // Inside a node the entries are shifted when it closes.
      const int64_t base = nodes.empty() ? lastPointBase : 0;
      polygon.clear();
      for (;;) {
        s.skip();
        if (s.in.atEnd()) {
          error = "the file ends inside a coordIndex array";
          return false;
        }
        const bool close = *s.in.p == ']';
        int64_t i = -1;
        if (close) {
          ++s.in.p;
        } else if (!s.in.integer(i, ",]#")) {
          error = lineText(s.in.line) + "a coordIndex entry is not an integer";
          return false;
        } else if (i < -1 || base + i > INT_MAX) {
          error = lineText(s.in.line) + "coordIndex " + std::to_string(i) + " out of range";
          return false;
        }
        if (i >= 0) {
          polygon.push_back(static_cast<int>(base + i));
          continue;
        }
        // -1 ends a polygon, and so does the closing bracket; an empty one
        // (a doubled -1 or a final -1 before it) is no face.
        if (!polygon.empty() && !addPolygon(polygon.data(), polygon.size(), mesh, error)) {
          error = lineText(s.in.line) + error;
          return false;
        }
        polygon.clear();
        if (close) break;
      }
    }
  }
  if (!nodes.empty()) {
    error = "the file ends inside a node";
    return false;
  }
  return true;
}

}  // namespace meshio
