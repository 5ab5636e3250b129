/*
 * Chooses a parser by file extension, runs it over the whole file held in memory and turns the
 * result into vertex and face matrices. The OBJ and OFF parsers here share one shape: they move a
 * TextCursor over a byte range, fill a MeshBuffers, and return false with a message in error. Both
 * gather a face's corners in a reused vector for addPolygon. finishMesh runs only after the parser
 * has succeeded, and readTriangleMesh alone prints the error.
 */
#include "meshio/mesh_reader.h"

#include <iostream>
#include <new>

#include "meshio/read_support.h"
#include "util/regular_file.h"

namespace meshio {

namespace {

// Text after the last "." of the file name (not of a folder), lower case.
std::string lowerExtension(const std::string& path) {
  // Both positions are needed because a folder name may hold the dot: in "a.b/mesh" the dot is at
  // 1 and the slash at 3, so the extension is empty.
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

}  // namespace

// One pass over the lines: v and f records are read, and every other record falls through to the
// skipLine that ends the loop. On failure mesh keeps what was gathered so far, so the caller must
// discard it.
bool readObjText(const char* begin, const char* end, MeshBuffers& mesh, std::string& error) {
  TextCursor in(begin, end);
  // A rough guess from typical line lengths; growth covers the rest.
  mesh.xyz.reserve(in.remaining() / 40 * 3);
  mesh.tri.reserve(in.remaining() / 40 * 3);
  std::vector<int> corners;
  while (!in.atEnd()) {
    in.skipBlanks();
    if (in.atLineEnd()) {
      in.skipLine();
      continue;
    }
    const char c = *in.p;
    // The key must be one letter followed by space or the end of the text; otherwise "vn" and "vt"
    // lines would be read as vertices.
    const bool keyed = in.p + 1 >= in.end || isSpace(in.p[1]);
    if (c == 'v' && keyed) {
      ++in.p;
      if (!readVertexLine(in, mesh, error)) return false;
    } else if (c == 'f' && keyed) {
      ++in.p;
      corners.clear();
      const int64_t readSoFar = mesh.vertexCount();
      for (;;) {
        in.skipBlanks();
        if (in.atLineEnd() || *in.p == '#') break;
        int64_t i;
        if (!in.integer(i, "/#")) {
          error = lineText(in.line) + "a face corner is not a vertex index";
          return false;
        }
        // Negative indices count back from the last vertex read so far.
        const int64_t zeroBased = i > 0 ? i - 1 : readSoFar + i;
        // With 8 vertices read, 1 gives 0, -1 gives 7, and -9 gives -1 and is refused; 0 would
        // give 8, so it needs its own test. An index past the vertices read so far passes here, as
        // a face may come before its vertices.
        if (i == 0 || zeroBased < 0 || zeroBased > INT_MAX) {
          error = lineText(in.line) + "face index " + std::to_string(i) + " out of range";
          return false;
        }
        // Texture and normal indices (i/j, i/j/k, i//k) are not used.
        for (int slash = 0; slash < 2 && in.p < in.end && *in.p == '/'; ++slash) {
          ++in.p;
          int64_t ignored;
          // For "5//7" the first pass takes one slash, sees another and reads nothing; the second
          // pass reads the 7. A slash followed by space is accepted as well.
          if (in.p < in.end && !isSpace(*in.p) && *in.p != '/' && !in.integer(ignored, "/#")) {
            error = lineText(in.line) + "a face corner is not a vertex index";
            return false;
          }
        }
        if (!in.atEnd() && !isSpace(*in.p) && *in.p != '#') {
          error = lineText(in.line) + "a face corner is not a vertex index";
          return false;
        }
        corners.push_back(static_cast<int>(zeroBased));
      }
      if (!addPolygon(corners.data(), corners.size(), mesh, error)) {
        error = lineText(in.line) + error;
        return false;
      }
    }
    in.skipLine();
  }
  return true;
}

namespace {

// Next line with content, skipping blank lines and '#' comments.
bool nextContentLine(TextCursor& in) {
  for (;;) {
    in.skipBlanks();
    if (in.atEnd()) return false;
    if (*in.p != '\n' && *in.p != '#') return true;
    in.skipLine();
  }
}

// "OFF" and its variants that only add per-vertex data after x y z (colour,
// normal, texture), which is ignored; homogeneous and n-dimensional forms are
// not read.
bool isOffHeader(std::string_view t) {
  if (t.size() < 3 || t.substr(t.size() - 3) != "OFF") return false;
  for (char c : t.substr(0, t.size() - 3))
    if (c != 'S' && c != 'T' && c != 'C' && c != 'N') return false;
  return true;
}

}  // namespace

bool readOffText(const char* begin, const char* end, MeshBuffers& mesh, std::string& error) {
  TextCursor in(begin, end);
  if (!nextContentLine(in) || !isOffHeader(in.token())) {
    error = "no OFF header";
    return false;
  }
  in.skipBlanks();
  if (!in.atLineEnd() && *in.p == 'B') {
    error = "binary OFF is not supported";
    return false;
  }
  // The counts may follow on the header's own line, as in "OFF 8 12 0"; the next content line is
  // sought only when nothing but a comment is left.
  if (in.atLineEnd() || *in.p == '#') {
    in.skipLine();
    if (!nextContentLine(in)) {
      error = "no vertex and face counts";
      return false;
    }
  }
  int64_t nV, nF;
  // The comma expression steps over the blanks between the two numbers and runs only if the first
  // was read. Whatever follows them, such as an edge count, goes with the skipLine below.
  if (!in.integer(nV, "#") || (in.skipBlanks(), !in.integer(nF, "#"))) {
    error = lineText(in.line) + "no vertex and face counts";
    return false;
  }
  in.skipLine();
  // Shortest lines: "0 0 0\n" per vertex, "3 0 0 0\n" per face.
  if (nV < 0 || nF < 0 || nV > INT_MAX || nF > INT_MAX ||
      static_cast<uint64_t>(nV) * 6 + static_cast<uint64_t>(nF) * 8 > in.remaining() + 1) {
    // Refused before the reserves, so a false count cannot demand huge memory: 8 vertices and 12
    // faces need 8*6 + 12*8 = 144 bytes, less one because the last line may lack its newline.
    error = "vertex and face counts " + std::to_string(nV) + " " + std::to_string(nF) +
            " do not fit in the file";
    return false;
  }
  mesh.xyz.reserve(static_cast<size_t>(nV) * 3);
  mesh.tri.reserve(static_cast<size_t>(nF) * 3);
  for (int64_t v = 0; v < nV; ++v) {
    if (!nextContentLine(in)) {
      error = "the file ends after " + std::to_string(v) + " of " + std::to_string(nV) +
              " vertices";
      return false;
    }
    if (!readVertexLine(in, mesh, error)) return false;
    in.skipLine();
  }
  std::vector<int> corners;
  for (int64_t f = 0; f < nF; ++f) {
    if (!nextContentLine(in)) {
      error = "the file ends after " + std::to_string(f) + " of " + std::to_string(nF) + " faces";
      return false;
    }
    int64_t n;
    if (!in.integer(n, "#")) {
      error = lineText(in.line) + "a face must start with its corner count";
      return false;
    }
    // A corner takes at least two bytes, a separator and a digit, so a count the remaining text
    // cannot hold is refused before the loop.
    if (n < 3 || !countFits(n, in.remaining(), 2)) {
      error = lineText(in.line) + "bad face corner count " + std::to_string(n);
      return false;
    }
    corners.clear();
    for (int64_t k = 0; k < n; ++k) {
      in.skipBlanks();
      int64_t i;
      if (!in.integer(i, "#")) {
        error = lineText(in.line) + "a face corner is not a vertex index";
        return false;
      }
      if (i < 0 || i >= nV) {
        error = lineText(in.line) + "face index " + std::to_string(i) + " out of range";
        return false;
      }
      corners.push_back(static_cast<int>(i));
    }
    // A colour may follow the corners.
    addPolygon(corners.data(), corners.size(), mesh, error);
    in.skipLine();
  }
  return true;
}

}  // namespace meshio

bool readTriangleMesh(const std::string& path, Eigen::MatrixXd& V, Eigen::MatrixXi& F) {
  using namespace meshio;
  // The whole file is read into memory: every reader then scans plain bytes,
  // and every count a file declares can be checked against the bytes that
  // are really there.
  std::string error;
  bool ok = false;
  try {
    const std::string ext = lowerExtension(path);
    using Reader = bool (*)(const char*, const char*, MeshBuffers&, std::string&);
    Reader reader = nullptr;
    if (ext == "obj") reader = readObjText;
    else if (ext == "off") reader = readOffText;
    else if (ext == "ply") reader = readPly;
    else if (ext == "stl") reader = readStl;
    else if (ext == "wrl") reader = readWrlText;
    else if (ext == "mesh") reader = readMeditText;
    std::string content;
    MeshBuffers mesh;
    if (!reader) {
      error = "unknown mesh file extension \"" + ext + "\"";
    } else if (readRegularFile(path, content, error) == FileRead::Ok &&
               reader(content.data(), content.data() + content.size(), mesh, error)) {
      // Swapping with a temporary releases the text, where clear() may keep its capacity, so the
      // file does not occupy memory while the matrices are built.
      std::string().swap(content);
      ok = finishMesh(mesh, V, F, error);
    }
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so its handler has to come first to be reached.
    error = "out of memory";
    ok = false;
  } catch (const std::exception& e) {
    error = e.what();
    ok = false;
  }
  if (!ok) std::cerr << "Cannot read mesh \"" << path << "\": " << error << std::endl;
  return ok;
}
