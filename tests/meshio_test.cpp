/*
 * Builds small mesh files as text or bytes, one builder per format, and checks that the reader
 * turns them back into the mesh they came from. Comparisons are exact, which rests on coordinates
 * being printed with 17 digits or stored as raw binary values. Broken files must be refused with a
 * message naming the file and with the caller's matrices untouched, while valid files without
 * vertices must empty those matrices. The writer is checked for its choice of format, its layout,
 * exact round trips through the reader, and leaving an existing file alone when it refuses a mesh.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "fixtures/fixtures.h"
#include "meshio/mesh_reader.h"
#include "meshio/mesh_writer.h"

namespace {

// Seventeen significant digits bring any finite double back exactly, so the tests can compare with
// equality. The longest result, such as -1.7976931348623157e+308, has 24 characters and fits the
// buffer.
std::string num(double x) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

std::string objText(const TriMesh& m) {
  std::string s = "# comment\no name\n";
  // A normal follows each vertex, so a reader that counted vn lines as vertices would shift the
  // face indices.
  for (Eigen::Index v = 0; v < m.V.rows(); ++v)
    s += "v " + num(m.V(v, 0)) + " " + num(m.V(v, 1)) + " " + num(m.V(v, 2)) + "\nvn 0 0 1\n";
  // OBJ counts vertices from 1: face 0, 1, 2 becomes "f 1 2 3".
  for (Eigen::Index f = 0; f < m.F.rows(); ++f)
    s += "f " + std::to_string(m.F(f, 0) + 1) + " " + std::to_string(m.F(f, 1) + 1) + " " +
         std::to_string(m.F(f, 2) + 1) + "\n";
  return s;
}

std::string offText(const TriMesh& m) {
  // A comment stands between the keyword and the counts, and the third count, the edges, is
  // written as 0; the reader must cope with both.
  std::string s = "OFF\n# counts\n" + std::to_string(m.V.rows()) + " " +
                  std::to_string(m.F.rows()) + " 0\n";
  for (Eigen::Index v = 0; v < m.V.rows(); ++v)
    s += num(m.V(v, 0)) + " " + num(m.V(v, 1)) + " " + num(m.V(v, 2)) + "\n";
  for (Eigen::Index f = 0; f < m.F.rows(); ++f)
    s += "3 " + std::to_string(m.F(f, 0)) + " " + std::to_string(m.F(f, 1)) + " " +
         std::to_string(m.F(f, 2)) + "\n";
  return s;
}

std::string wrlText(const TriMesh& m) {
  std::string s =
      "#VRML V2.0 utf8\nShape {\n appearance Appearance { material Material { } }\n"
      " geometry IndexedFaceSet {\n  coord Coordinate { point [\n";
  for (Eigen::Index v = 0; v < m.V.rows(); ++v)
    s += "   " + num(m.V(v, 0)) + " " + num(m.V(v, 1)) + " " + num(m.V(v, 2)) + ",\n";
  // The second point list belongs to the texture coordinates. A reader that took any point list
  // for positions would end up with extra or wrong vertices.
  s += "  ] }\n  texCoord TextureCoordinate { point [ 0 0, 1 0, 1 1 ] }\n  coordIndex [\n";
  // Indices count from 0 and -1 ends a face; commas count as white space in VRML.
  for (Eigen::Index f = 0; f < m.F.rows(); ++f)
    s += "   " + std::to_string(m.F(f, 0)) + ", " + std::to_string(m.F(f, 1)) + ", " +
         std::to_string(m.F(f, 2)) + ", -1,\n";
  s += "  ]\n }\n}\n";
  return s;
}

std::string meditText(const TriMesh& m) {
  std::string s = "MeshVersionFormatted 1\nDimension\n3\nVertices\n" +
                  std::to_string(m.V.rows()) + "\n";
  for (Eigen::Index v = 0; v < m.V.rows(); ++v)
    s += num(m.V(v, 0)) + " " + num(m.V(v, 1)) + " " + num(m.V(v, 2)) + " 0\n";
  // The edges come before the triangles and must be stepped over. Each record here, as for
  // vertices and triangles, ends in a reference number that is no part of the geometry. Indices
  // count from 1.
  s += "Edges\n2\n1 2 0\n2 3 0\nTriangles\n" + std::to_string(m.F.rows()) + "\n";
  for (Eigen::Index f = 0; f < m.F.rows(); ++f)
    s += std::to_string(m.F(f, 0) + 1) + " " + std::to_string(m.F(f, 1) + 1) + " " +
         std::to_string(m.F(f, 2) + 1) + " 7\n";
  s += "Tetrahedra\n1\n1 2 3 4 0\nEnd\n";
  return s;
}

// Appends the bytes of value as they lie in memory and turns them round for big endian, which
// takes a little-endian host for granted. A uint16_t 9 goes out as 09 00, or as 00 09 when
// bigEndian is set.
template <typename T>
void appendBinary(std::string& s, T value, bool bigEndian) {
  char b[sizeof(T)];
  std::memcpy(b, &value, sizeof(T));
  if (bigEndian) std::reverse(b, b + sizeof(T));
  s.append(b, sizeof(T));
}

// PLY with doubles (or floats) for x y z, a normal per vertex, an extra
// element in between, and uchar counts with int indices.
std::string plyText(const TriMesh& m, const std::string& format, bool floatCoords) {
  const bool ascii = format == "ascii", big = format == "binary_big_endian";
  const char* coordType = floatCoords ? "float" : "double";
  std::string s = "ply\nformat " + format + " 1.0\ncomment made in a test\n";
  s += "element vertex " + std::to_string(m.V.rows()) + "\n";
  s += std::string("property ") + coordType + " x\nproperty " + coordType + " y\nproperty " +
       coordType + " z\nproperty float nx\nproperty float ny\nproperty float nz\n";
  // The extra element has one scalar and one list, so its binary size is known only once the
  // list's count byte has been read.
  s += "element material 1\nproperty uchar red\nproperty list uchar short tags\n";
  s += "element face " + std::to_string(m.F.rows()) + "\n";
  s += "property list uchar int vertex_indices\nproperty ushort flags\nend_header\n";
  // A binary vertex takes 36 bytes with doubles, 24 for the position and 12 for the normal, or 24
  // bytes with floats.
  for (Eigen::Index v = 0; v < m.V.rows(); ++v) {
    for (int c = 0; c < 3; ++c) {
      if (ascii) s += num(m.V(v, c)) + " ";
      else if (floatCoords) appendBinary<float>(s, static_cast<float>(m.V(v, c)), big);
      else appendBinary<double>(s, m.V(v, c), big);
    }
    for (int c = 0; c < 3; ++c) {
      if (ascii) s += "0.5 ";
      else appendBinary<float>(s, 0.5f, big);
    }
    if (ascii) s += "\n";
  }
  if (ascii) {
    s += "200 2 -1 7\n";
  } else {
    // Six bytes in all: the scalar 200, the list count 2, then the two shorts. Skipping one too
    // few or too many would garble the faces that follow.
    appendBinary<uint8_t>(s, 200, big);
    appendBinary<uint8_t>(s, 2, big);
    appendBinary<int16_t>(s, -1, big);
    appendBinary<int16_t>(s, 7, big);
  }
  for (Eigen::Index f = 0; f < m.F.rows(); ++f) {
    if (ascii) {
      s += "3 " + std::to_string(m.F(f, 0)) + " " + std::to_string(m.F(f, 1)) + " " +
           std::to_string(m.F(f, 2)) + " 9\n";
    } else {
      // Fifteen bytes a face: the count, three 4-byte indices, and a 2-byte flag that the reader
      // has to step over to find the next face.
      appendBinary<uint8_t>(s, 3, big);
      for (int c = 0; c < 3; ++c) appendBinary<int32_t>(s, m.F(f, c), big);
      appendBinary<uint16_t>(s, 9, big);
    }
  }
  return s;
}

std::string stlAsciiText(const TriMesh& m) {
  std::string s = "solid test\n";
  for (Eigen::Index f = 0; f < m.F.rows(); ++f) {
    s += "  facet normal 0 0 1\n    outer loop\n";
    for (int c = 0; c < 3; ++c) {
      s += "      vertex";
      for (int k = 0; k < 3; ++k) s += " " + num(static_cast<float>(m.V(m.F(f, c), k)));
      s += "\n";
    }
    s += "    endloop\n  endfacet\n";
  }
  return s + "endsolid test\n";
}

std::string stlBinaryText(const TriMesh& m) {
  // Binary files may begin with the word that opens an ASCII STL, so the reader cannot tell the
  // two apart by it. The header is padded to 80 bytes, the count fills bytes 80 to 83, and the
  // facets start at byte 84.
  std::string s = "solid but binary";
  s.resize(80, ' ');
  appendBinary<uint32_t>(s, static_cast<uint32_t>(m.F.rows()), false);
  // Each facet takes 50 bytes: 12 for the normal, left at zero, 36 for the corners and 2 for the
  // attribute.
  for (Eigen::Index f = 0; f < m.F.rows(); ++f) {
    for (int k = 0; k < 3; ++k) appendBinary<float>(s, 0.0f, false);
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k)
        appendBinary<float>(s, static_cast<float>(m.V(m.F(f, c), k)), false);
    appendBinary<uint16_t>(s, 0, false);
  }
  return s;
}

// Callers must look at ok before using the mesh, which stays empty when the read fails.
TriMesh readBack(const std::string& path, bool& ok) {
  TriMesh m;
  ok = readTriangleMesh(path, m.V, m.F);
  return m;
}

struct FormatCase {
  const char* name;
  const char* file;
  std::function<std::string(const TriMesh&)> text;
};

TEST(MeshReader, EveryFormatReadsTheSameIndexedMesh) {
  const TriMesh capsule = makeCapsule(1.0, 2.0, 12, 4, 3);
  const std::vector<FormatCase> cases = {
      {"obj", "m.obj", objText},
      {"obj upper case", "m.OBJ", objText},
      {"off", "m.off", offText},
      {"wrl", "m.wrl", wrlText},
      {"medit", "m.mesh", meditText},
      {"ply ascii", "m.ply", [](const TriMesh& m) { return plyText(m, "ascii", false); }},
      {"ply little endian", "m.ply",
       [](const TriMesh& m) { return plyText(m, "binary_little_endian", false); }},
      {"ply big endian", "m.PLY",
       [](const TriMesh& m) { return plyText(m, "binary_big_endian", false); }},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFileText(dir.file(c.file), c.text(capsule));
    bool ok;
    const TriMesh m = readBack(dir.file(c.file), ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(m.V, capsule.V);  // exact: the texts carry 17 digits
    EXPECT_EQ(m.F, capsule.F);
  }
}

// STL stores each triangle's corners apart and in single precision: the reader
// welds equal positions, so the capsule comes back closed with its own vertex
// count and every corner where it was.
TEST(MeshReader, StlIsWeldedIntoAnIndexedMesh) {
  const TriMesh capsule = makeCapsule(1.0, 2.0, 12, 4, 3);
  // The float PLY has shared vertices already and needs no welding; it belongs here because its
  // coordinates too come back rounded to float.
  const std::vector<FormatCase> cases = {
      {"stl ascii", "m.stl", stlAsciiText},
      {"stl binary starting with solid", "m.STL", stlBinaryText},
      {"ply float coordinates", "m.ply",
       [](const TriMesh& m) { return plyText(m, "binary_little_endian", true); }},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFileText(dir.file(c.file), c.text(capsule));
    bool ok;
    const TriMesh m = readBack(dir.file(c.file), ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(m.V.rows(), capsule.V.rows());
    ASSERT_EQ(m.F.rows(), capsule.F.rows());
    EXPECT_TRUE(isClosedAndOriented(m.F));
    // Compared corner by corner through the faces, since welding may number the vertices in
    // another order.
    for (Eigen::Index f = 0; f < m.F.rows(); ++f)
      for (int c2 = 0; c2 < 3; ++c2)
        for (int k = 0; k < 3; ++k)
          ASSERT_EQ(m.V(m.F(f, c2), k), static_cast<float>(capsule.V(capsule.F(f, c2), k)));
  }
}

TEST(MeshReader, PolygonsAreSplitAsFans) {
  struct Case {
    const char* name;
    const char* file;
    std::string text;
  };
  const std::string points = "0 0 0\n1 0 0\n2 1 0\n1 2 0\n0 1 0\n";
  // Variations the reader must accept: the second OFF face carries a colour after its corners, the
  // last VRML face has no closing -1, and the PLY list is called vertex_index and holds uint.
  const std::vector<Case> cases = {
      {"obj", "p.obj", "v 0 0 0\nv 1 0 0\nv 2 1 0\nv 1 2 0\nv 0 1 0\nf 1 2 3 4\nf 1 2 3 4 5\n"},
      {"off", "p.off", "OFF\n5 2 0\n" + points + "4 0 1 2 3\n5 0 1 2 3 4 255 0 0\n"},
      {"wrl", "p.wrl",
       "#VRML V2.0 utf8\nCoordinate { point [ 0 0 0, 1 0 0, 2 1 0, 1 2 0, 0 1 0 ] }\n"
       "IndexedFaceSet { coordIndex [ 0 1 2 3 -1 0 1 2 3 4 ] }\n"},
      {"ply", "p.ply",
       "ply\nformat ascii 1.0\nelement vertex 5\nproperty float x\nproperty float y\n"
       "property float z\nelement face 2\nproperty list uchar uint vertex_index\n"
       "end_header\n" + points + "4 0 1 2 3\n5 0 1 2 3 4\n"},
  };
  Eigen::MatrixXi expected(5, 3);
  // A polygon of n corners gives n - 2 triangles, all from its first corner: 0 1 2 3 gives 2 and 0
  // 1 2 3 4 gives 3, together the 5 rows.
  expected << 0, 1, 2, 0, 2, 3, 0, 1, 2, 0, 2, 3, 0, 3, 4;
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFileText(dir.file(c.file), c.text);
    bool ok;
    const TriMesh m = readBack(dir.file(c.file), ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(m.V.rows(), 5);
    EXPECT_EQ(m.F, expected);
  }
}

TEST(MeshReader, ObjCornerFormsAndRelativeIndices) {
  TempDir dir;
  const std::string path = dir.file("forms.obj");
  // The forms v/vt, v/vt/vn and v//vn must all yield the vertex alone. One line ends in CR LF, one
  // in a comment, one uses a tab, and the line element at the end must add no face.
  writeFileText(path,
                "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n"
                "f 1/1 2/1 3/1\n"
                "f 1/1/1 2/1/1 3/1/1\r\n"
                "f 1//1 2//1 3//1 # trailing comment\n"
                "v 0 0 1\n"
                "f -4 -3 -1\n"
                "f\t-1/1/1 1 2//1\n"
                "g group\ns off\nusemtl red\nl 1 2\n");
  bool ok;
  const TriMesh m = readBack(path, ok);
  ASSERT_TRUE(ok);
  Eigen::MatrixXi expected(5, 3);
  // The last two rows come from negative indices, which count back from the latest vertex read
  // when the face is met. With four vertices by then, -4 -3 -1 is 0 1 3, and -1 1 2 is 3 0 1.
  expected << 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 3, 3, 0, 1;
  EXPECT_EQ(m.F, expected);
  EXPECT_EQ(m.V.rows(), 4);
}

TEST(MeshReader, FilesWithoutVerticesReadAsEmptyMeshes) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"e.obj", ""},
      {"e.obj", "# nothing here\n"},
      {"e.off", "OFF\n0 0 0\n"},
      {"e.ply", "ply\nformat binary_little_endian 1.0\nelement vertex 0\nproperty float x\n"
                "property float y\nproperty float z\nend_header\n"},
      {"e.stl", "solid empty\nendsolid empty\n"},
      {"e.wrl", "#VRML V2.0 utf8\n"},
      {"e.mesh", "MeshVersionFormatted 1\nDimension 3\nEnd\n"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    writeFileText(dir.file(c.first), c.second);
    // Filled beforehand, so a reader that succeeded without clearing them would be caught.
    Eigen::MatrixXd V = Eigen::MatrixXd::Ones(2, 3);
    Eigen::MatrixXi F = Eigen::MatrixXi::Ones(1, 3);
    ASSERT_TRUE(readTriangleMesh(dir.file(c.first), V, F));
    EXPECT_EQ(V.rows(), 0);
    EXPECT_EQ(F.rows(), 0);
  }
}

TEST(MeshReader, MalformedFilesFailCleanly) {
  const TriMesh tet = makeIcosphere(1.0, 0);
  const std::string obj = objText(tet), off = offText(tet);
  const std::string ply = plyText(tet, "binary_little_endian", false);
  const std::string stl = stlBinaryText(tet);
  const std::string plyHeader =
      "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\n"
      "property float y\nproperty float z\nelement face 1\n"
      "property list uchar int vertex_indices\nend_header\n";
  std::string plyBadIndex = plyHeader;
  // Nine floats are the three vertices; the face then names vertex 3, one past the last.
  for (int i = 0; i < 9; ++i) appendBinary<float>(plyBadIndex, 1.0f, false);
  appendBinary<uint8_t>(plyBadIndex, 3, false);
  for (int i : {0, 1, 3}) appendBinary<int32_t>(plyBadIndex, i, false);
  std::string plyHugeList = plyHeader;
  for (int i = 0; i < 9; ++i) appendBinary<float>(plyHugeList, 1.0f, false);
  // A count of 250 ints asks for 1000 bytes where the file has none left.
  appendBinary<uint8_t>(plyHugeList, 250, false);
  // Keeps the header and the facets but swaps the count in bytes 80 to 83 for the largest one,
  // which at 50 bytes a facet would need over 200 GB.
  std::string stlHuge = stl.substr(0, 80);
  appendBinary<uint32_t>(stlHuge, 0xFFFFFFFFu, false);
  stlHuge += stl.substr(84);
  // Three good vertices, so that in the cases built on it the face line alone is at fault.
  const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

  struct Case {
    const char* name;
    const char* file;
    std::string text;  // not written when empty and the file is "missing"
  };
  // The blank OFF file holds a space because empty text means that nothing is written. The
  // relative index -4 is too far back, as 3 - 4 gives -1. The cases with an unknown or absent
  // extension hold a valid OBJ, so their name alone must get them refused.
  const std::vector<Case> cases = {
      {"obj truncated face", "t.obj", tri + "f 1 2"},
      {"obj index out of range", "t.obj", tri + "f 1 2 4\n"},
      {"obj index zero", "t.obj", tri + "f 0 1 2\n"},
      {"obj relative index before the first vertex", "t.obj", tri + "f -1 -2 -4\n"},
      {"obj non-number coordinate", "t.obj", "v 0 zero 0\n"},
      {"obj short vertex", "t.obj", "v 0 1\n"},
      {"obj nan coordinate", "t.obj", "v 0 nan 0\n"},
      {"obj non-number index", "t.obj", tri + "f 1 2 x\n"},
      {"obj index with junk", "t.obj", tri + "f 1 2 3x\n"},
      {"obj index beyond int", "t.obj", tri + "f 1 2 99999999999\n"},
      {"off truncated", "t.off", off.substr(0, off.size() / 2)},
      {"off no header", "t.off", "3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"},
      {"off empty file", "t.off", " "},
      {"off huge count", "t.off", "OFF\n2000000000 1 0\n0 0 0\n"},
      {"off huge corner count", "t.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n999999999 0 1 2\n"},
      {"off index out of range", "t.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n"},
      {"off two-corner face", "t.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n2 0 1\n"},
      {"off non-number", "t.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 a\n3 0 1 2\n"},
      {"ply truncated", "t.ply", ply.substr(0, ply.size() - 5)},
      {"ply truncated header", "t.ply", ply.substr(0, 40)},
      {"ply index out of range", "t.ply", plyBadIndex},
      {"ply list longer than the file", "t.ply", plyHugeList},
      {"ply huge count", "t.ply",
       "ply\nformat ascii 1.0\nelement vertex 4000000000\nproperty float x\nproperty float y\n"
       "property float z\nend_header\n0 0 0\n"},
      {"ply no z", "t.ply",
       "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
       "end_header\n0 0\n"},
      {"ply non-number", "t.ply",
       "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
       "property float z\nend_header\n0 zero 0\n"},
      {"ply short property line", "t.ply",
       "ply\nformat ascii 1.0\nelement vertex 1\nproperty float\nend_header\n0\n"},
      {"ply unknown format", "t.ply", "ply\nformat binary_middle_endian 1.0\nend_header\n"},
      {"stl binary truncated", "t.stl", stl.substr(0, stl.size() - 10)},
      {"stl binary huge count", "t.stl", stlHuge},
      {"stl ascii truncated", "t.stl", stlAsciiText(tet).substr(0, 200)},
      {"stl ascii two-corner loop", "t.stl",
       "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nendloop\n"
       "endfacet\nendsolid s\n"},
      {"wrl index out of range", "t.wrl",
       "Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] }\n"
       "IndexedFaceSet { coordIndex [ 0 1 3 -1 ] }\n"},
      {"wrl truncated", "t.wrl", wrlText(tet).substr(0, 300)},
      {"wrl points not triples", "t.wrl", "Coordinate { point [ 0 0 0, 1 0 ] }\n"},
      {"mesh truncated", "t.mesh", meditText(tet).substr(0, 120)},
      {"mesh huge count", "t.mesh", "Dimension 3\nVertices\n999999999999\n0 0 0 0\n"},
      {"mesh index out of range", "t.mesh",
       "Vertices\n3\n0 0 0 0\n1 0 0 0\n0 1 0 0\nTriangles\n1\n1 2 4 0\n"},
      {"mesh two-dimensional", "t.mesh", "Dimension 2\nVertices\n1\n0 0 0\n"},
      {"unknown extension", "t.xyz", obj},
      {"no extension", "noext", obj},
      {"missing file", "missing.obj", ""},
      {"folder", "folder.obj", ""},
  };
  TempDir dir;
  // It exists and has a known ending, so the attempt to open or read it is what must fail.
  mkdir(dir.file("folder.obj").c_str(), 0700);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.text.empty()) writeFileText(dir.file(c.file), c.text);
    // Sizes and values that differ from what the cases hold, so a write before the failure shows
    // up below.
    Eigen::MatrixXd V = Eigen::MatrixXd::Constant(2, 3, 7.0);
    Eigen::MatrixXi F = Eigen::MatrixXi::Constant(1, 3, 1);
    testing::internal::CaptureStderr();
    const bool ok = readTriangleMesh(dir.file(c.file), V, F);
    // Ends the capture begun above; gtest allows one capture of a stream at a time, so each round
    // has to finish its own.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_NE(err.find(dir.file(c.file)), std::string::npos) << err;
    EXPECT_EQ(V, Eigen::MatrixXd::Constant(2, 3, 7.0));
    EXPECT_EQ(F, Eigen::MatrixXi::Constant(1, 3, 1));
    // Cleared for the next case, as many share a name. The result is ignored, for the missing file
    // has nothing to remove.
    std::remove(dir.file(c.file).c_str());
  }
}

// A face count is checked against the bytes left, at the fewest bytes a face
// can take (its three corners included), before anything is reserved for it:
// a small file claiming many faces is refused at once, not after reserving
// for them all.
TEST(MeshReader, PlyCountsBeyondTheFileAreRefusedBeforeReading) {
  const int claimed = 300000;
  std::string binary =
      "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\n"
      "property float y\nproperty float z\nelement face " + std::to_string(claimed) +
      "\nproperty list uchar int vertex_indices\nend_header\n";
  for (int i = 0; i < 9; ++i) appendBinary<float>(binary, 0.0f, false);
  // Enough if a face were taken as its count byte alone: 300000 bytes. With three 4-byte indices a
  // face needs at least 13, so 3900000.
  binary.append(static_cast<size_t>(claimed), '\0');  // a count byte per claimed face
  std::string ascii =
      "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
      "property float z\nelement face " + std::to_string(claimed) +
      "\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n";
  // Two bytes a claimed face, a quarter of what one needs.
  for (int i = 0; i < claimed / 4; ++i) ascii += "3 0 1 2\n";
  struct Case {
    const char* name;
    std::string text;
  };
  const std::vector<Case> cases = {{"binary", binary}, {"ascii", ascii}};
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("claims.ply");
    writeFileText(path, c.text);
    Eigen::MatrixXd V = Eigen::MatrixXd::Constant(2, 3, 7.0);
    Eigen::MatrixXi F = Eigen::MatrixXi::Constant(1, 3, 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(readTriangleMesh(path, V, F));
    const std::string err = testing::internal::GetCapturedStderr();
    // The exact message shows that it was the count check that refused the file, not running out
    // of data halfway.
    EXPECT_NE(err.find("element \"face\" count " + std::to_string(claimed) +
                       " does not fit in the file"),
              std::string::npos)
        << err;
    EXPECT_EQ(V, Eigen::MatrixXd::Constant(2, 3, 7.0));
    EXPECT_EQ(F, Eigen::MatrixXi::Constant(1, 3, 1));
  }
}

TEST(MeshWriter, ExtensionChoosesTheFormat) {
  const TriMesh capsule = makeCapsule(1.0, 2.0, 8, 2, 2);
  struct Case {
    const char* name;
    const char* file;
    const char* header;  // start of the written text; nullptr when refused
    const char* ending;  // as reported when refused
  };
  // An ending in all lower or all upper case is accepted, a mixed one is not. The ending starts at
  // the last dot of the whole path, so for sub.d/noext it is .d/noext.
  const std::vector<Case> cases = {
      {"obj", "a.obj", "v ", nullptr},
      {"OBJ", "a.OBJ", "v ", nullptr},
      {"off", "a.off", "OFF\n", nullptr},
      {"OFF", "a.OFF", "OFF\n", nullptr},
      {"last dot counts", "my.slides.obj", "v ", nullptr},
      {"mixed case", "a.Obj", nullptr, ".Obj"},
      {"mixed case off", "a.Off", nullptr, ".Off"},
      {"ply", "a.ply", nullptr, ".ply"},
      {"dot in a folder name only", "sub.d/noext", nullptr, ".d/noext"},
  };
  TempDir dir;
  // The folder has to exist, or a missing folder could be the reason for the refusal.
  mkdir(dir.file("sub.d").c_str(), 0700);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.file);
    testing::internal::CaptureStderr();
    const bool ok = writeMesh(path, capsule.V, capsule.F);
    const std::string err = testing::internal::GetCapturedStderr();
    struct stat st;
    if (c.header) {
      ASSERT_TRUE(ok);
      EXPECT_EQ(err, "");
      EXPECT_EQ(readFileText(path).rfind(c.header, 0), 0u);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(err, std::string("^write Unsupported extension: ") + c.ending + "\n");
      EXPECT_NE(stat(path.c_str(), &st), 0);
    }
  }
  testing::internal::CaptureStderr();
  // No dot anywhere in the path, so the ending reported is empty.
  EXPECT_FALSE(writeMesh("noext", capsule.V, capsule.F));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "^write Unsupported extension: \n");
}

TEST(MeshWriter, LayoutOfTheTwoFormats) {
  Eigen::MatrixXd V(3, 3);
  V << 0, 0, 0, 1.5, 0, 0, 0, -2, 1e-20;
  Eigen::MatrixXi F(1, 3);
  F << 0, 1, 2;
  TempDir dir;
  ASSERT_TRUE(writeMesh(dir.file("t.obj"), V, F));
  // Numbers take the shortest text that reads back the same: 1e-20 with 17 digits would be
  // 9.9999999999999995e-21.
  EXPECT_EQ(readFileText(dir.file("t.obj")), "v 0 0 0\nv 1.5 0 0\nv 0 -2 1e-20\nf 1 2 3\n");
  ASSERT_TRUE(writeMesh(dir.file("t.off"), V, F));
  EXPECT_EQ(readFileText(dir.file("t.off")),
            "OFF\n3 1 0\n0 0 0\n1.5 0 0\n0 -2 1e-20\n3 0 1 2\n");
  // A mesh without vertices still gets its header and counts, which the reader needs to accept the
  // file.
  ASSERT_TRUE(writeMesh(dir.file("e.off"), Eigen::MatrixXd(0, 3), Eigen::MatrixXi(0, 3)));
  EXPECT_EQ(readFileText(dir.file("e.off")), "OFF\n0 0 0\n");
}

TEST(MeshWriter, RandomDoublesRoundTripExactly) {
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> coord(-1e3, 1e3);
  std::uniform_int_distribution<int> exponent(-300, 300);
  const int nV = 2000, nF = 3000;
  Eigen::MatrixXd V(nV, 3);
  // Dividing the exponent by 10 in integers gives powers of two from -30 to 30, so sizes vary
  // widely without overflow.
  for (int v = 0; v < nV; ++v)
    for (int c = 0; c < 3; ++c) V(v, c) = std::ldexp(coord(rng), exponent(rng) / 10);
  // Equality cannot tell -0.0 from 0.0, hence the sign test at the end.
  V(0, 0) = -0.0;
  V(1, 1) = 5e-324;  // smallest subnormal
  // The largest finite double: rounded up in the text, it would read back as infinity.
  V(2, 2) = 1.7976931348623157e308;
  Eigen::MatrixXi F(nF, 3);
  std::uniform_int_distribution<int> index(0, nV - 1);
  for (int f = 0; f < nF; ++f)
    for (int c = 0; c < 3; ++c) F(f, c) = index(rng);
  TempDir dir;
  for (const char* name : {"r.obj", "r.OFF"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(writeMesh(dir.file(name), V, F));
    bool ok;
    const TriMesh m = readBack(dir.file(name), ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(m.V, V);
    EXPECT_EQ(m.F, F);
    EXPECT_TRUE(std::signbit(m.V(0, 0)));
  }
}

TEST(MeshWriter, RefusedMeshLeavesTheExistingFile) {
  const TriMesh capsule = makeCapsule(1.0, 2.0, 8, 2, 2);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Eigen::MatrixXi missingVertex = capsule.F;
  // One past the last valid index, the smallest value that is too large.
  missingVertex(3, 1) = static_cast<int>(capsule.V.rows());
  struct Case {
    const char* name;
    const char* file;
    Eigen::Index row;  // vertex given `value` in column 1; -1 none
    double value;
    // A reference: it is bound to capsule.F or missingVertex, which must outlive the table.
    const Eigen::MatrixXi& F;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"NaN, obj", "cage.obj", 5, nan, capsule.F, "the mesh has non-finite coordinates"},
      {"infinity, off", "cage.off", 0, inf, capsule.F, "the mesh has non-finite coordinates"},
      {"minus infinity in the last vertex", "cage.OBJ", capsule.V.rows() - 1, -inf,
       capsule.F, "the mesh has non-finite coordinates"},
      {"faces name missing vertices", "cage.obj", -1, 0.0, missingVertex,
       "faces refer to missing vertices"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder per case, so that the entry count below speaks of this case alone.
    TempDir dir;
    const std::string target = dir.file(c.file);
    writeFileText(target, "the user's file\n");
    Eigen::MatrixXd V = capsule.V;
    if (c.row >= 0) V(c.row, 1) = c.value;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(writeMesh(target, V, c.F));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot write \"" + target + "\": " + c.reason + "\n");
    EXPECT_EQ(readFileText(target), "the user's file\n");
    // Only the target may be there: a temporary file left behind would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
  }
}

}  // namespace
