// PLY in its three encodings: ascii, binary little endian, binary big endian.
// Only x, y, z of the "vertex" element and the index list of the "face"
// element are kept; every other element and property is read past.
#include <algorithm>
#include <cstring>

#include "meshio/read_support.h"

namespace meshio {

namespace {

enum class Scalar { I8, U8, I16, U16, I32, U32, F32, F64 };

bool scalarByName(std::string_view name, Scalar& s) {
  struct Entry {
    const char* name;
    Scalar scalar;
  };
  static const Entry entries[] = {
      {"char", Scalar::I8},     {"int8", Scalar::I8},      {"uchar", Scalar::U8},
      {"uint8", Scalar::U8},    {"short", Scalar::I16},    {"int16", Scalar::I16},
      {"ushort", Scalar::U16},  {"uint16", Scalar::U16},   {"int", Scalar::I32},
      {"int32", Scalar::I32},   {"uint", Scalar::U32},     {"uint32", Scalar::U32},
      {"float", Scalar::F32},   {"float32", Scalar::F32},  {"double", Scalar::F64},
      {"float64", Scalar::F64}};
  for (const Entry& e : entries)
    if (name == e.name) {
      s = e.scalar;
      return true;
    }
  return false;
}

size_t scalarSize(Scalar s) {
  switch (s) {
    case Scalar::I8: case Scalar::U8: return 1;
    case Scalar::I16: case Scalar::U16: return 2;
    case Scalar::I32: case Scalar::U32: case Scalar::F32: return 4;
    case Scalar::F64: return 8;
  }
  return 1;
}

struct Property {
  std::string name;
  bool isList = false;
  Scalar countType = Scalar::U8;
  Scalar valueType = Scalar::F32;
};

struct Element {
  std::string name;
  int64_t count = 0;
  std::vector<Property> properties;
};

enum class Encoding { Ascii, LittleEndian, BigEndian };

// One binary scalar at `p`, widened to double (exact for every PLY type).
template <bool Swap>
double loadScalar(const unsigned char* p, Scalar s) {
  unsigned char b[8];
  const size_t n = scalarSize(s);
  if (Swap) {
    for (size_t i = 0; i < n; ++i) b[i] = p[n - 1 - i];
  } else {
    std::memcpy(b, p, n);
  }
  switch (s) {
    case Scalar::I8: { int8_t v; std::memcpy(&v, b, 1); return v; }
    case Scalar::U8: return b[0];
    case Scalar::I16: { int16_t v; std::memcpy(&v, b, 2); return v; }
    case Scalar::U16: { uint16_t v; std::memcpy(&v, b, 2); return v; }
    case Scalar::I32: { int32_t v; std::memcpy(&v, b, 4); return v; }
    case Scalar::U32: { uint32_t v; std::memcpy(&v, b, 4); return v; }
    case Scalar::F32: { float v; std::memcpy(&v, b, 4); return v; }
    case Scalar::F64: { double v; std::memcpy(&v, b, 8); return v; }
  }
  return 0.0;
}

// Reads the scalars of a body one by one, whatever the encoding.
class BodyReader {
 public:
  BodyReader(const char* begin, const char* end, Encoding encoding)
      : text(begin, end), encoding(encoding) {}

  bool next(Scalar s, double& x) {
    if (encoding == Encoding::Ascii) {
      text.skipSpace();
      return text.number(x);
    }
    const size_t n = scalarSize(s);
    if (text.remaining() < n) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(text.p);
    const bool swap = (encoding == Encoding::LittleEndian) != kLittleEndianHost;
    x = swap ? loadScalar<true>(p, s) : loadScalar<false>(p, s);
    text.p += n;
    return true;
  }
  size_t remaining() const { return text.remaining(); }

 private:
  TextCursor text;
  Encoding encoding;
};

// Header line by line: "ply", "format ...", "element name count",
// "property type name", "property list countType valueType name",
// "comment ...", "obj_info ...", "end_header".
bool readHeader(TextCursor& in, Encoding& encoding, std::vector<Element>& elements,
                std::string& error) {
  auto words = [&in]() {
    std::vector<std::string_view> w;
    for (;;) {
      in.skipBlanks();
      if (in.atLineEnd()) break;
      w.push_back(in.token());
    }
    in.skipLine();
    return w;
  };
  std::vector<std::string_view> w = words();
  if (w.size() != 1 || w[0] != "ply") {
    error = "no PLY header";
    return false;
  }
  bool haveFormat = false;
  for (;;) {
    if (in.atEnd()) {
      error = "the header has no end_header line";
      return false;
    }
    const int64_t line = in.line;
    w = words();
    if (w.empty() || w[0] == "comment" || w[0] == "obj_info") continue;
    if (w[0] == "end_header") break;
    if (w[0] == "format" && w.size() >= 2) {
      if (w[1] == "ascii") encoding = Encoding::Ascii;
      else if (w[1] == "binary_little_endian") encoding = Encoding::LittleEndian;
      else if (w[1] == "binary_big_endian") encoding = Encoding::BigEndian;
      else {
        error = lineText(line) + "unknown PLY format";
        return false;
      }
      haveFormat = true;
    } else if (w[0] == "element" && w.size() == 3) {
      Element e;
      e.name = std::string(w[1]);
      const auto r = std::from_chars(w[2].data(), w[2].data() + w[2].size(), e.count);
      if (r.ec != std::errc() || r.ptr != w[2].data() + w[2].size() || e.count < 0) {
        error = lineText(line) + "bad element count";
        return false;
      }
      elements.push_back(std::move(e));
    } else if (w[0] == "property" && !elements.empty()) {
      Property p;
      bool ok;
      if (w.size() == 5 && w[1] == "list") {
        p.isList = true;
        ok = scalarByName(w[2], p.countType) && scalarByName(w[3], p.valueType);
        p.name = std::string(w[4]);
      } else {
        ok = w.size() == 3 && scalarByName(w[1], p.valueType);
        if (ok) p.name = std::string(w[2]);
      }
      if (!ok) {
        error = lineText(line) + "bad property line";
        return false;
      }
      elements.back().properties.push_back(std::move(p));
    } else {
      error = lineText(line) + "unexpected header line";
      return false;
    }
  }
  if (!haveFormat) {
    error = "the header has no format line";
    return false;
  }
  return true;
}

int findProperty(const Element& e, const char* name, bool list) {
  for (size_t i = 0; i < e.properties.size(); ++i)
    if (e.properties[i].name == name && e.properties[i].isList == list)
      return static_cast<int>(i);
  return -1;
}

// Fewest bytes one element can take in the body: ascii needs at least a
// character and a separator per value, binary the scalar sizes. The list of
// `cornerList` (-1 for none) holds at least the three corners of a face;
// other lists may be empty.
size_t minElementBytes(const Element& e, Encoding encoding, int cornerList) {
  size_t bytes = 0;
  for (size_t k = 0; k < e.properties.size(); ++k) {
    const Property& p = e.properties[k];
    const size_t value = encoding == Encoding::Ascii ? 2 : scalarSize(p.valueType);
    const size_t count = encoding == Encoding::Ascii ? 2 : scalarSize(p.countType);
    if (!p.isList) bytes += value;
    else bytes += count + (static_cast<int>(k) == cornerList ? 3 * value : 0);
  }
  return bytes;
}

// The index list of a face element, -1 when it has none.
int cornerListOf(const Element& e) {
  const int list = findProperty(e, "vertex_indices", true);
  return list >= 0 ? list : findProperty(e, "vertex_index", true);
}

}  // namespace

bool readPly(const char* begin, const char* end, MeshBuffers& mesh, std::string& error) {
  TextCursor header(begin, end);
  Encoding encoding = Encoding::Ascii;
  std::vector<Element> elements;
  if (!readHeader(header, encoding, elements, error)) return false;
  BodyReader body(header.p, end, encoding);

  // Every count is checked against the bytes left before anything is sized
  // by it, the elements after it included, so that no reservation exceeds
  // what the rest of the file could hold. The kept corner list is that of
  // the first face element.
  std::vector<int> cornerLists(elements.size(), -1);
  for (size_t i = 0; i < elements.size(); ++i)
    if (elements[i].name == "face") {
      cornerLists[i] = cornerListOf(elements[i]);
      break;
    }
  std::vector<uint64_t> minBytesFrom(elements.size() + 1, 0);  // elements i.. together
  for (size_t i = elements.size(); i-- > 0;) {
    const Element& e = elements[i];
    const size_t minBytes = minElementBytes(e, encoding, cornerLists[i]);
    if (!countFits(e.count, body.remaining(), minBytes)) {
      error = "element \"" + e.name + "\" count " + std::to_string(e.count) +
              " does not fit in the file";
      return false;
    }
    // Each term is at most about the body's size, so the sum cannot wrap.
    minBytesFrom[i] = minBytesFrom[i + 1] + static_cast<uint64_t>(e.count) * minBytes;
  }

  bool seenVertices = false, seenFaces = false;
  std::vector<int> corners;
  for (size_t ei = 0; ei < elements.size(); ++ei) {
    const Element& e = elements[ei];
    // An ascii body may end without a separator after its last value.
    if (minBytesFrom[ei] > body.remaining() + 1) {
      error = "element \"" + e.name + "\" count " + std::to_string(e.count) +
              " does not fit in the file";
      return false;
    }
    const bool vertexElement = e.name == "vertex" && !seenVertices;
    const bool faceElement = e.name == "face" && !seenFaces;
    int xyz[3] = {-1, -1, -1};
    int indexList = -1;
    if (vertexElement) {
      seenVertices = true;
      xyz[0] = findProperty(e, "x", false);
      xyz[1] = findProperty(e, "y", false);
      xyz[2] = findProperty(e, "z", false);
      if (xyz[0] < 0 || xyz[1] < 0 || xyz[2] < 0) {
        error = "the vertex element lacks x, y or z";
        return false;
      }
      if (e.count > INT_MAX) {
        error = "too many vertices";
        return false;
      }
      mesh.xyz.resize(static_cast<size_t>(e.count) * 3);
    }
    if (faceElement) {
      seenFaces = true;
      indexList = cornerLists[ei];
      if (indexList < 0) {
        error = "the face element has no vertex_indices list";
        return false;
      }
      mesh.tri.reserve(static_cast<size_t>(e.count) * 3);
    }
    for (int64_t i = 0; i < e.count; ++i) {
      for (size_t k = 0; k < e.properties.size(); ++k) {
        const Property& p = e.properties[k];
        double x;
        if (!p.isList) {
          if (!body.next(p.valueType, x)) {
            error = "element \"" + e.name + "\" " + std::to_string(i) +
                    ": truncated or not a number";
            return false;
          }
          if (vertexElement) {
            for (int c = 0; c < 3; ++c) {
              if (xyz[c] != static_cast<int>(k)) continue;
              if (!finiteCoordinate(x)) {
                error = "vertex " + std::to_string(i) + ": a coordinate is not finite";
                return false;
              }
              mesh.xyz[static_cast<size_t>(i) * 3 + c] = x;
            }
          }
          continue;
        }
        double count;
        if (!body.next(p.countType, count) || !(count >= 0) || count != std::floor(count) ||
            !countFits(static_cast<int64_t>(std::min(count, 9e18)), body.remaining(),
                       encoding == Encoding::Ascii ? 2 : scalarSize(p.valueType))) {
          error = "element \"" + e.name + "\" " + std::to_string(i) + ": bad list count";
          return false;
        }
        const bool keep = faceElement && static_cast<int>(k) == indexList;
        if (keep) corners.clear();
        for (int64_t j = 0; j < static_cast<int64_t>(count); ++j) {
          if (!body.next(p.valueType, x)) {
            error = "element \"" + e.name + "\" " + std::to_string(i) +
                    ": truncated or not a number";
            return false;
          }
          if (keep) {
            if (!(x >= 0) || x > INT_MAX || x != std::floor(x)) {
              error = "face " + std::to_string(i) + ": bad vertex index";
              return false;
            }
            corners.push_back(static_cast<int>(x));
          }
        }
        if (keep && !addPolygon(corners.data(), corners.size(), mesh, error)) {
          error = "face " + std::to_string(i) + ": " + error;
          return false;
        }
      }
    }
  }
  return true;
}

}  // namespace meshio
