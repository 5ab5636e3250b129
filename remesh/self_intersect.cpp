#include "remesh/self_intersect.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <new>
#include <numeric>
#include <utility>
#include <vector>

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/box_intersection_d.h>
#include <CGAL/intersections.h>

namespace {

using Kernel = CGAL::Exact_predicates_exact_constructions_kernel;
using FT = Kernel::FT;
using Point3 = Kernel::Point_3;
using Point2 = Kernel::Point_2;
using Segment3 = Kernel::Segment_3;
using Triangle3 = Kernel::Triangle_3;
using Plane3 = Kernel::Plane_3;

// Output point of a triangulation vertex; -1 for a vertex the triangulation
// made itself where two constraints cross.
struct VertexRef {
  int id = -1;
};
using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<VertexRef, Kernel>;
using FaceBase = CGAL::Constrained_triangulation_face_base_2<Kernel>;
using Tds = CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>;
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<Kernel, Tds, CGAL::Exact_intersections_tag>;

using Box = CGAL::Box_intersection_d::Box_with_info_d<double, 3, int>;
using Corners = std::array<int, 3>;

bool validInput(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  if (F.rows() > 0 && (F.cols() != 3 || V.cols() != 3)) return false;
  if (V.rows() > 0 && V.cols() != 3) return false;
  if (!V.allFinite()) return false;
  for (Eigen::Index f = 0; f < F.rows(); ++f)
    for (int k = 0; k < 3; ++k)
      if (F(f, k) < 0 || F(f, k) >= V.rows()) return false;
  return true;
}

// Exact points of the rows of V, with exactly equal rows merged onto the
// first of them: canonical[v] is the row that stands for row v.
void exactPoints(const Eigen::MatrixXd& V, std::vector<Point3>& points,
                 std::vector<int>& canonical) {
  const int n = static_cast<int>(V.rows());
  points.clear();
  points.reserve(n);
  canonical.resize(n);
  std::map<std::array<double, 3>, int> firstRow;
  for (int v = 0; v < n; ++v) {
    points.emplace_back(V(v, 0), V(v, 1), V(v, 2));
    // -0.0 and 0.0 compare equal here, as they are the same point.
    canonical[v] = firstRow.emplace(std::array<double, 3>{V(v, 0), V(v, 1), V(v, 2)}, v)
                       .first->second;
  }
}

Box faceBox(const std::vector<Point3>& points, const Corners& c, int index) {
  // Input coordinates are doubles, so the double box is exact.
  CGAL::Bbox_3 b = points[c[0]].bbox() + points[c[1]].bbox() + points[c[2]].bbox();
  return Box(b, index);
}

std::vector<std::pair<int, int>> candidatePairs(const std::vector<Box>& boxes) {
  std::vector<std::pair<int, int>> pairs;
  std::vector<Box> work = boxes;
  CGAL::box_self_intersection_d(work.begin(), work.end(), [&](const Box& a, const Box& b) {
    pairs.emplace_back(std::min(a.info(), b.info()), std::max(a.info(), b.info()));
  });
  // The box sweep's report order is an implementation detail; the result must
  // not depend on it.
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  return pairs;
}

int sharedCorners(const Corners& a, const Corners& b) {
  int shared = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (a[i] == b[j]) ++shared;
  return shared;
}

int cornerNotIn(const Corners& a, const Corners& b) {
  for (int i = 0; i < 3; ++i)
    if (a[i] != b[0] && a[i] != b[1] && a[i] != b[2]) return a[i];
  return -1;
}

bool allCoplanar(const std::vector<Point3>& points, const Corners& a, const Corners& b) {
  for (int j = 0; j < 3; ++j)
    if (CGAL::orientation(points[a[0]], points[a[1]], points[a[2]], points[b[j]]) !=
        CGAL::COPLANAR)
      return false;
  return true;
}

// For faces a and b with exactly two common corners in one plane: true when
// their third corners lie on the same side of the common edge (they overlap).
bool coplanarFoldOver(const std::vector<Point3>& points, const Corners& a, const Corners& b) {
  int e0 = -1, e1 = -1;
  for (int i = 0; i < 3; ++i) {
    if (a[i] == b[0] || a[i] == b[1] || a[i] == b[2]) (e0 < 0 ? e0 : e1) = a[i];
  }
  const int c = cornerNotIn(a, b), d = cornerNotIn(b, a);
  return CGAL::coplanar_orientation(points[e0], points[e1], points[c], points[d]) !=
         CGAL::NEGATIVE;
}

// For faces a and b with exactly one common corner: true when they meet
// anywhere else. A line through a triangle's corner leaves it through the
// opposite edge, so any contact beyond the common corner reaches the edge
// opposite it in one face or the other; predicates alone decide it.
bool meetBeyondCorner(const std::vector<Point3>& points, const Corners& a, const Corners& b) {
  auto opposite = [&](const Corners& t, const Corners& other) {
    Point3 ends[2];
    int n = 0;
    for (int k = 0; k < 3; ++k)
      if (t[k] != other[0] && t[k] != other[1] && t[k] != other[2]) ends[n++] = points[t[k]];
    return Segment3(ends[0], ends[1]);
  };
  const Triangle3 ta(points[a[0]], points[a[1]], points[a[2]]);
  const Triangle3 tb(points[b[0]], points[b[1]], points[b[2]]);
  return CGAL::do_intersect(opposite(a, b), tb) || CGAL::do_intersect(opposite(b, a), ta);
}

struct UnionFind {
  std::vector<int> parent;
  explicit UnionFind(int n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  int find(int x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  }
  // The smaller index becomes the root, so roots do not depend on the order
  // of the unions.
  void unite(int a, int b) {
    a = find(a);
    b = find(b);
    if (a == b) return;
    if (a < b)
      parent[b] = a;
    else
      parent[a] = b;
  }
};

// What one face must be split along: points and segments in its plane.
// Points are ids into the PointTable.
struct FaceConstraints {
  std::vector<int> points;
  std::vector<std::pair<int, int>> segments;
  bool empty() const { return points.empty() && segments.empty(); }
};

// How a point was made: {vertex, -1, -1} for an input vertex, or
// {edge corner, edge corner, face} (corners ascending) for the crossing of an
// edge with a face's plane. Equal keys give equal points without comparing
// them; the exact comparison, which may evaluate the construction exactly, is
// left for points made in different ways.
using PointKey = std::array<int, 3>;

// Exact output points, merged by exact equality.
class PointTable {
 public:
  std::vector<Point3> points;

  int id(const Point3& p) {
    auto it = ids.find(p);
    if (it != ids.end()) return it->second;
    const int next = static_cast<int>(points.size());
    ids.emplace(p, next);
    points.push_back(p);
    return next;
  }

  template <class Make>
  int id(const PointKey& key, Make make) {
    auto it = keys.find(key);
    if (it != keys.end()) return it->second;
    const int next = id(make());
    keys.emplace(key, next);
    return next;
  }

 private:
  std::map<Point3, int> ids;  // Point_3's operator< is the exact xyz order
  std::map<PointKey, int> keys;
};

// A point that may end the contact of two faces, with the key of how it was
// made.
struct Candidate {
  PointKey key;
  Point3 point;
};

// The candidates for the ends of the contact of two faces in different planes
// that meet (they share no corner, or meet beyond their one common corner): a
// segment or a single point on the line where the planes cross. The contact is
// the overlap of each face's cut by the other's plane, so its ends are among
// the corners of one face lying in the other's plane and the crossings of one
// face's edges with the other's plane that lie inside both faces.
void contactCandidates(int f, int g, const std::vector<Corners>& faces,
                       const std::vector<Point3>& points, const std::vector<Triangle3>& triangles,
                       const std::vector<Plane3>& planes, std::vector<Candidate>& out) {
  auto cut = [&](int t, int other) {
    const Corners& c = faces[t];
    const Corners& o = faces[other];
    CGAL::Orientation side[3];
    for (int k = 0; k < 3; ++k)
      side[k] = CGAL::orientation(points[o[0]], points[o[1]], points[o[2]], points[c[k]]);
    for (int k = 0; k < 3; ++k) {
      if (side[k] == CGAL::COPLANAR && triangles[other].has_on(points[c[k]]))
        out.push_back({{c[k], -1, -1}, points[c[k]]});
      const int k1 = (k + 1) % 3;
      if (side[k] == CGAL::COPLANAR || side[k1] == CGAL::COPLANAR || side[k] == side[k1])
        continue;
      const Point3& p = points[c[k]];
      const Point3& q = points[c[k1]];
      if (!CGAL::do_intersect(Segment3(p, q), triangles[other])) continue;
      const auto x = CGAL::intersection(Kernel::Line_3(p, q), planes[other]);
      // The edge crosses the plane strictly.
      out.push_back({{std::min(c[k], c[k1]), std::max(c[k], c[k1]), other},
                     boost::get<Point3>(*x)});
    }
  };
  cut(f, g);
  cut(g, f);
}

// The ends of a contact among its candidates: the extremes along the line
// (the xyz order is monotone along a line).
void contactEnds(const std::vector<Candidate>& candidates, PointTable& table, int& first,
                 int& last) {
  first = last = -1;
  for (const Candidate& c : candidates) {
    const int id = table.id(c.key, [&] { return c.point; });
    if (first < 0) {
      first = last = id;
      continue;
    }
    if (id == first || id == last) continue;
    const Point3& p = table.points[id];
    if (CGAL::compare_xyz(p, table.points[first]) == CGAL::SMALLER) first = id;
    if (CGAL::compare_xyz(p, table.points[last]) == CGAL::LARGER) last = id;
  }
}

// Triangulates a set of faces that lie in one plane (a single face, or faces
// whose areas overlap) together with their constraints, and appends to
// pieces[f] the triangles inside each member f, in f's orientation. Corners
// are point-table ids, or -1 - i for made[i], a point the triangulation made
// where constraints cross. The table is only read, so that groups can be
// triangulated at once.
void splitCoplanarGroup(const std::vector<int>& members, const std::vector<Corners>& faces,
                        const std::vector<Point3>& points, const std::vector<int>& cornerId,
                        const std::vector<FaceConstraints>& constraints,
                        const PointTable& table, std::vector<std::vector<Corners>>& pieces,
                        std::vector<Point3>& made) {
  const Corners& first = faces[members.front()];
  const Plane3 plane(points[first[0]], points[first[1]], points[first[2]]);
  const FT normal[3] = {plane.a(), plane.b(), plane.c()};
  // Dropping the largest normal coordinate keeps the projection one to one.
  int drop = 0;
  for (int i = 1; i < 3; ++i)
    if (CGAL::abs(normal[i]) > CGAL::abs(normal[drop])) drop = i;
  const int u = (drop + 1) % 3, v = (drop + 2) % 3;
  auto project = [&](const Point3& p) { return Point2(p[u], p[v]); };
  auto lift = [&](const Point2& q) {
    FT c[3];
    c[u] = q.x();
    c[v] = q.y();
    c[drop] = -(normal[u] * c[u] + normal[v] * c[v] + plane.d()) / normal[drop];
    return Point3(c[0], c[1], c[2]);
  };

  Cdt cdt;
  auto insert = [&](const Point3& p, int id) {
    Cdt::Vertex_handle h = cdt.insert(project(p));
    h->info().id = id;
    return h;
  };
  for (int f : members) {
    const Corners& c = faces[f];
    Cdt::Vertex_handle h[3];
    for (int k = 0; k < 3; ++k)
      h[k] = insert(points[c[k]], cornerId[c[k]]);
    for (int k = 0; k < 3; ++k) cdt.insert_constraint(h[k], h[(k + 1) % 3]);
  }
  for (int f : members) {
    for (int id : constraints[f].points) insert(table.points[id], id);
    for (const auto& [from, to] : constraints[f].segments) {
      Cdt::Vertex_handle a = insert(table.points[from], from);
      Cdt::Vertex_handle b = insert(table.points[to], to);
      if (a != b) cdt.insert_constraint(a, b);
    }
  }
  for (auto vit = cdt.finite_vertices_begin(); vit != cdt.finite_vertices_end(); ++vit)
    if (vit->info().id < 0) {
      vit->info().id = -1 - static_cast<int>(made.size());
      made.push_back(lift(vit->point()));
      // Merging into the table compares points exactly, one after another;
      // evaluated here, in parallel, those comparisons are cheap.
      CGAL::exact(made.back());
    }

  for (int f : members) {
    const Corners& c = faces[f];
    const Point2 a = project(points[c[0]]), b = project(points[c[1]]),
                 d = project(points[c[2]]);
    const CGAL::Orientation side = CGAL::orientation(a, b, d);
    for (auto fit = cdt.finite_faces_begin(); fit != cdt.finite_faces_end(); ++fit) {
      const Point2& p0 = fit->vertex(0)->point();
      const Point2& p1 = fit->vertex(1)->point();
      const Point2& p2 = fit->vertex(2)->point();
      // Every member edge is a constraint, so a triangulation face lies wholly
      // inside or wholly outside a member; its centroid is strictly one or
      // the other.
      const Point2 centre = CGAL::centroid(p0, p1, p2);
      if (CGAL::orientation(a, b, centre) != side || CGAL::orientation(b, d, centre) != side ||
          CGAL::orientation(d, a, centre) != side)
        continue;
      const int i0 = fit->vertex(0)->info().id, i1 = fit->vertex(1)->info().id,
                i2 = fit->vertex(2)->info().id;
      // Triangulation faces are counter-clockwise in the projection.
      if (side == CGAL::LEFT_TURN)
        pieces[f].push_back({i0, i1, i2});
      else
        pieces[f].push_back({i0, i2, i1});
    }
  }
}

// A coordinate rounded down to a double. The rule depends on the exact value
// alone, not on which points happened to be evaluated exactly before, so the
// output does not depend on the order in which the groups were triangulated.
double roundedCoordinate(const Point3& p, int k) {
  const auto& approx = p.approx()[k];
  if (approx.inf() == approx.sup()) return approx.inf();
  return CGAL::to_interval(CGAL::exact(p)[k]).first;
}

bool remeshExact(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::MatrixXd& VV,
                 Eigen::MatrixXi& FF) {
  std::vector<Point3> points;
  std::vector<int> canonical;
  exactPoints(V, points, canonical);

  std::vector<Corners> faces;
  faces.reserve(F.rows());
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    const Corners c = {canonical[F(f, 0)], canonical[F(f, 1)], canonical[F(f, 2)]};
    if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0]) continue;
    if (CGAL::collinear(points[c[0]], points[c[1]], points[c[2]])) continue;
    faces.push_back(c);
  }
  const int m = static_cast<int>(faces.size());

  std::vector<Box> boxes;
  boxes.reserve(m);
  for (int f = 0; f < m; ++f) boxes.push_back(faceBox(points, faces[f], f));
  const std::vector<std::pair<int, int>> pairs = candidatePairs(boxes);

  std::vector<Triangle3> triangles;
  std::vector<Plane3> planes;
  triangles.reserve(m);
  planes.reserve(m);
  for (const Corners& c : faces) {
    triangles.emplace_back(points[c[0]], points[c[1]], points[c[2]]);
    planes.emplace_back(points[c[0]], points[c[1]], points[c[2]]);
  }
  PointTable table;
  std::vector<FaceConstraints> constraints(m);
  UnionFind groups(m);
  // Each pair is judged on its own, in parallel; the table then takes the
  // contacts' points in the pairs' order.
  enum class Meeting : char { None, Together, Contact };
  const int pairCount = static_cast<int>(pairs.size());
  std::vector<Meeting> meeting(pairCount, Meeting::None);
  std::vector<std::vector<Candidate>> candidates(pairCount);
  bool failed = false;
#pragma omp parallel for schedule(dynamic, 64) if (pairCount > 256)
  for (int i = 0; i < pairCount; ++i) {
    try {
      const auto [f, g] = pairs[i];
      const Corners& a = faces[f];
      const Corners& b = faces[g];
      const int shared = sharedCorners(a, b);
      if (shared == 3) {  // the same corners: one triangle, split alike
        meeting[i] = Meeting::Together;
        continue;
      }
      const bool coplanar = allCoplanar(points, a, b);
      if (shared == 2) {
        // Faces across a common edge meet beyond it only when they fold onto
        // each other in one plane.
        if (coplanar && coplanarFoldOver(points, a, b)) meeting[i] = Meeting::Together;
        continue;
      }
      if (shared == 1 && !meetBeyondCorner(points, a, b)) continue;
      if (shared == 0 && !CGAL::do_intersect(triangles[f], triangles[g])) continue;
      if (coplanar) {  // an overlap or a touch in one plane: triangulated together
        meeting[i] = Meeting::Together;
        continue;
      }
      meeting[i] = Meeting::Contact;
      contactCandidates(f, g, faces, points, triangles, planes, candidates[i]);
    } catch (...) {  // an exception must not leave the parallel loop
#pragma omp atomic write
      failed = true;
    }
  }
  if (failed) return false;
  for (int i = 0; i < pairCount; ++i) {
    const auto [f, g] = pairs[i];
    if (meeting[i] == Meeting::Together) groups.unite(f, g);
    if (meeting[i] != Meeting::Contact) continue;
    int first, last;
    contactEnds(candidates[i], table, first, last);
    if (first < 0) continue;
    if (first == last) {
      constraints[f].points.push_back(first);
      constraints[g].points.push_back(first);
    } else {
      constraints[f].segments.emplace_back(first, last);
      constraints[g].segments.emplace_back(first, last);
    }
  }

  std::vector<std::vector<int>> members(m);
  for (int f = 0; f < m; ++f) members[groups.find(f)].push_back(f);

  std::vector<int> cornerId(points.size(), -1);
  for (const Corners& c : faces)
    for (int v : c)
      if (cornerId[v] < 0) cornerId[v] = table.id({v, -1, -1}, [&] { return points[v]; });

  std::vector<std::vector<Corners>> pieces(m);
  std::vector<int> split;  // roots of the groups that need a triangulation
  for (int f = 0; f < m; ++f) {
    const std::vector<int>& group = members[f];
    if (group.empty()) continue;  // f is not a group's root
    if (group.size() == 1 && constraints[f].empty()) {
      const Corners& c = faces[f];
      pieces[f].push_back({cornerId[c[0]], cornerId[c[1]], cornerId[c[2]]});
      continue;
    }
    split.push_back(f);
  }
  // The groups are independent; only the points their triangulations make
  // are merged into the table afterwards, in a fixed order.
  const int splitCount = static_cast<int>(split.size());
  std::vector<std::vector<Point3>> made(splitCount);
#pragma omp parallel for schedule(dynamic, 1) if (splitCount > 1)
  for (int i = 0; i < splitCount; ++i) {
    try {
      splitCoplanarGroup(members[split[i]], faces, points, cornerId, constraints, table, pieces,
                         made[i]);
    } catch (...) {  // an exception must not leave the parallel loop
#pragma omp atomic write
      failed = true;
    }
  }
  if (failed) return false;
  for (int i = 0; i < splitCount; ++i) {
    if (made[i].empty()) continue;
    std::vector<int> ids(made[i].size());
    for (std::size_t j = 0; j < made[i].size(); ++j) ids[j] = table.id(made[i][j]);
    for (int f : members[split[i]])
      for (Corners& c : pieces[f])
        for (int& id : c)
          if (id < 0) id = ids[-1 - id];
  }

  // Renumber by first use, so that no output vertex is unused.
  std::vector<int> newId(table.points.size(), -1);
  std::vector<int> order;
  int faceCount = 0;
  for (const auto& list : pieces) faceCount += static_cast<int>(list.size());
  FF.resize(faceCount, 3);
  int row = 0;
  for (const auto& list : pieces) {
    for (const Corners& c : list) {
      for (int k = 0; k < 3; ++k) {
        int& id = newId[c[k]];
        if (id < 0) {
          id = static_cast<int>(order.size());
          order.push_back(c[k]);
        }
        FF(row, k) = id;
      }
      ++row;
    }
  }
  VV.resize(static_cast<Eigen::Index>(order.size()), 3);
  for (std::size_t i = 0; i < order.size(); ++i)
    for (int k = 0; k < 3; ++k)
      VV(static_cast<Eigen::Index>(i), k) = roundedCoordinate(table.points[order[i]], k);
  return true;
}

bool crossingsExact(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  const int m = static_cast<int>(F.rows());
  std::vector<Point3> points;
  points.reserve(V.rows());
  for (Eigen::Index v = 0; v < V.rows(); ++v) points.emplace_back(V(v, 0), V(v, 1), V(v, 2));
  std::vector<Corners> faces(m);
  std::vector<Box> boxes;
  boxes.reserve(m);
  for (int f = 0; f < m; ++f) {
    faces[f] = {F(f, 0), F(f, 1), F(f, 2)};
    const Corners& c = faces[f];
    if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0]) return true;
    if (CGAL::collinear(points[c[0]], points[c[1]], points[c[2]])) return true;
    boxes.push_back(faceBox(points, c, f));
  }
  for (const auto& [f, g] : candidatePairs(boxes)) {
    const Corners& a = faces[f];
    const Corners& b = faces[g];
    const int shared = sharedCorners(a, b);
    if (shared == 3) continue;
    if (shared == 2) {
      if (allCoplanar(points, a, b) && coplanarFoldOver(points, a, b)) return true;
      continue;
    }
    if (shared == 0) {
      const Triangle3 ta(points[a[0]], points[a[1]], points[a[2]]);
      const Triangle3 tb(points[b[0]], points[b[1]], points[b[2]]);
      if (CGAL::do_intersect(ta, tb)) return true;
      continue;
    }
    if (meetBeyondCorner(points, a, b)) return true;
  }
  return false;
}

}  // namespace

bool remeshSelfIntersections(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                             Eigen::MatrixXd& VV, Eigen::MatrixXi& FF) {
  if (!validInput(V, F)) return false;
  try {
    return remeshExact(V, F, VV, FF);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::exception&) {  // CGAL's failed preconditions and assertions
    return false;
  }
}

bool soupHasCrossings(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  if (!validInput(V, F)) return true;
  try {
    return crossingsExact(V, F);
  } catch (const std::exception&) {
    return true;
  }
}
