// STL, ascii or binary. STL stores every triangle with its own three corner
// positions; corners with exactly equal coordinates are welded into one
// vertex, numbered in order of first appearance, so that the model gets its
// face adjacency back.
#include <cstring>

#include "meshio/read_support.h"

namespace meshio {

namespace {

uint64_t coordinateBits(double x) {
  x += 0.0;  // -0 and +0 are the same position
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

uint64_t mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

// corners: x, y, z per triangle corner, three corners per triangle.
void weldCorners(const std::vector<double>& corners, MeshBuffers& mesh) {
  const size_t n = corners.size() / 3;
  size_t tableSize = 16;
  while (tableSize < 2 * n) tableSize *= 2;
  std::vector<int> table(tableSize, -1);  // vertex index or -1
  mesh.xyz.clear();
  mesh.tri.resize(n);
  for (size_t c = 0; c < n; ++c) {
    const double* p = &corners[3 * c];
    const uint64_t bx = coordinateBits(p[0]), by = coordinateBits(p[1]),
                   bz = coordinateBits(p[2]);
    size_t slot = mix(bx ^ mix(by ^ mix(bz))) & (tableSize - 1);
    for (;;) {
      const int v = table[slot];
      if (v < 0) {
        const int index = static_cast<int>(mesh.xyz.size() / 3);
        table[slot] = index;
        mesh.xyz.insert(mesh.xyz.end(), {p[0] + 0.0, p[1] + 0.0, p[2] + 0.0});
        mesh.tri[c] = index;
        break;
      }
      const double* q = &mesh.xyz[3 * static_cast<size_t>(v)];
      if (coordinateBits(q[0]) == bx && coordinateBits(q[1]) == by &&
          coordinateBits(q[2]) == bz) {
        mesh.tri[c] = v;
        break;
      }
      slot = (slot + 1) & (tableSize - 1);
    }
  }
}

bool readBinaryStl(const char* begin, uint32_t n, std::vector<double>& corners,
                   std::string& error) {
  corners.resize(static_cast<size_t>(n) * 9);
  const char* p = begin + 84;
  for (uint32_t t = 0; t < n; ++t, p += 50) {
    // 12 bytes of facet normal, three corners of 3 floats, 2 attribute bytes.
    for (int k = 0; k < 9; ++k) {
      float x;
      std::memcpy(&x, p + 12 + 4 * k, 4);
      if (!kLittleEndianHost) {
        uint32_t b;
        std::memcpy(&b, &x, 4);
        b = __builtin_bswap32(b);
        std::memcpy(&x, &b, 4);
      }
      if (!finiteCoordinate(x)) {
        error = "triangle " + std::to_string(t) + ": a coordinate is not finite";
        return false;
      }
      corners[9 * static_cast<size_t>(t) + k] = x;
    }
  }
  return true;
}

// solid name / facet normal nx ny nz / outer loop / vertex x y z ... /
// endloop / endfacet ... / endsolid name
bool readAsciiStl(const char* begin, const char* end, std::vector<double>& corners,
                  MeshBuffers& polygons, std::string& error) {
  TextCursor in(begin, end);
  std::vector<int> loop;
  bool inLoop = false, inSolid = false;
  int next = 0;  // corner number
  for (;;) {
    in.skipSpace();
    if (in.atEnd()) break;
    const int64_t line = in.line;
    const std::string_view word = in.token();
    if (word == "solid" || word == "endsolid") {
      if ((word == "solid") == inSolid || inLoop) {
        error = lineText(line) + "unexpected \"" + std::string(word) + "\"";
        return false;
      }
      inSolid = !inSolid;
      in.skipLine();  // the solid's name
    } else if (!inSolid) {
      error = lineText(line) + "text outside a solid";
      return false;
    } else if (word == "facet") {
      in.skipLine();  // the stored normal is recomputed from the corners
    } else if (word == "outer") {
      in.skipBlanks();
      if (in.token() != "loop" || inLoop) {
        error = lineText(line) + "expected \"outer loop\"";
        return false;
      }
      inLoop = true;
      loop.clear();
    } else if (word == "vertex") {
      if (!inLoop) {
        error = lineText(line) + "a vertex outside a loop";
        return false;
      }
      for (int k = 0; k < 3; ++k) {
        in.skipBlanks();
        double x;
        if (!in.number(x)) {
          error = lineText(line) + "a vertex needs three numeric coordinates";
          return false;
        }
        if (!finiteCoordinate(x)) {
          error = lineText(line) + "a vertex coordinate is not finite";
          return false;
        }
        corners.push_back(x);
      }
      loop.push_back(next++);
    } else if (word == "endloop") {
      if (!inLoop || !addPolygon(loop.data(), loop.size(), polygons, error)) {
        error = lineText(line) + (inLoop ? error : "\"endloop\" without a loop");
        return false;
      }
      inLoop = false;
    } else if (word == "endfacet") {
    } else {
      error = lineText(line) + "unexpected word \"" + std::string(word.substr(0, 40)) + "\"";
      return false;
    }
  }
  if (inSolid) {
    error = "the file ends inside a solid";
    return false;
  }
  return true;
}

}  // namespace

bool readStl(const char* begin, const char* end, MeshBuffers& mesh, std::string& error) {
  const size_t size = static_cast<size_t>(end - begin);
  std::vector<double> corners;
  if (size >= 84) {
    uint32_t n;
    std::memcpy(&n, begin + 80, 4);
    if (!kLittleEndianHost) n = __builtin_bswap32(n);
    // Many binary files also start with "solid", so the size decides first.
    if (84 + 50 * static_cast<uint64_t>(n) == size) {
      if (!readBinaryStl(begin, n, corners, error)) return false;
      weldCorners(corners, mesh);
      return true;
    }
  }
  TextCursor probe(begin, end);
  probe.skipSpace();
  if (probe.token() != "solid" || std::memchr(begin, '\0', size) != nullptr) {
    error = size >= 84 ? "binary STL size does not match its triangle count"
                       : "neither ascii nor binary STL";
    return false;
  }
  // Loops of more than three corners (not written in practice) are fans over
  // the corner numbers, which welding then maps to vertices.
  MeshBuffers polygons;
  if (!readAsciiStl(begin, end, corners, polygons, error)) return false;
  MeshBuffers welded;
  weldCorners(corners, welded);
  mesh.xyz.swap(welded.xyz);
  mesh.tri.resize(polygons.tri.size());
  for (size_t i = 0; i < polygons.tri.size(); ++i) mesh.tri[i] = welded.tri[polygons.tri[i]];
  return true;
}

}  // namespace meshio
