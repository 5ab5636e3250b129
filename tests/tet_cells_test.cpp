#include <gtest/gtest.h>

#include <vector>

#include "meshops/tet_cells.h"

namespace {

// Three tetrahedra in a row on the vertices 0..5: t0 and t1 share the face
// (1, 2, 3), t1 and t2 the face (2, 3, 4); t2's corner 5 is its own.
Eigen::MatrixXi threeInARow() {
  Eigen::MatrixXi T(3, 4);
  T << 0, 1, 2, 3,  //
      1, 2, 3, 4,   //
      2, 3, 4, 5;
  return T;
}

Eigen::MatrixXi rows(const std::vector<std::vector<int>>& r) {
  Eigen::MatrixXi M(static_cast<Eigen::Index>(r.size()), r.empty() ? 3 : r[0].size());
  for (std::size_t i = 0; i < r.size(); ++i)
    for (std::size_t k = 0; k < r[i].size(); ++k) M(i, k) = r[i][k];
  return M;
}

TEST(TetrahedronCells, FloodsAcrossFacesOffTheSurface) {
  struct Case {
    const char* name;
    Eigen::MatrixXi T;
    Eigen::MatrixXi S;
    std::vector<int> cells;
  };
  const std::vector<Case> cases = {
      {"no surface: one cell", threeInARow(), Eigen::MatrixXi(0, 3), {0, 0, 0}},
      {"first shared face on the surface", threeInARow(), rows({{3, 2, 1}}), {0, 1, 1}},
      {"second shared face, twice and reversed", threeInARow(),
       rows({{2, 3, 4}, {4, 3, 2}}), {0, 0, 1}},
      {"both shared faces", threeInARow(), rows({{1, 2, 3}, {2, 3, 4}}), {0, 1, 2}},
      // Faces of one tetrahedron only bound the mesh: on the surface or not,
      // they join nothing.
      {"outer faces only", threeInARow(), rows({{0, 1, 2}, {3, 4, 5}}), {0, 0, 0}},
      {"repeated corner left out", threeInARow(), rows({{1, 1, 7}}), {0, 0, 0}},
      // Numbered by the lowest tetrahedron: t0 and t2 one cell, t1 apart.
      {"cells numbered by their first",
       rows({{0, 1, 2, 3}, {6, 7, 8, 9}, {1, 2, 3, 4}}), Eigen::MatrixXi(0, 3), {0, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Eigen::VectorXi cellOf;
    int cellCount = -1;
    ASSERT_TRUE(tetrahedronCells(c.T, c.S, cellOf, cellCount));
    ASSERT_EQ(cellOf.size(), c.T.rows());
    int highest = -1;
    for (Eigen::Index t = 0; t < cellOf.size(); ++t) {
      EXPECT_EQ(cellOf[t], c.cells[t]) << "tetrahedron " << t;
      highest = std::max(highest, cellOf[t]);
    }
    EXPECT_EQ(cellCount, highest + 1);
  }
}

TEST(TetrahedronCells, RefusesWhatItCannotTrust) {
  struct Case {
    const char* name;
    Eigen::MatrixXi T;
    Eigen::MatrixXi S;
  };
  const std::vector<Case> cases = {
      // A mesher that merged corner 4 into 3 would leave this triangle out.
      {"surface triangle of no tetrahedron", threeInARow(), rows({{2, 3, 9}})},
      {"one of several missing", threeInARow(), rows({{1, 2, 3}, {0, 1, 5}, {2, 3, 4}})},
      {"face of three tetrahedra", rows({{0, 1, 2, 3}, {1, 2, 3, 4}, {3, 2, 1, 5}}),
       Eigen::MatrixXi(0, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Eigen::VectorXi cellOf = Eigen::VectorXi::Zero(3);
    int cellCount = 5;
    EXPECT_FALSE(tetrahedronCells(c.T, c.S, cellOf, cellCount));
    EXPECT_EQ(cellOf.size(), 0);
    EXPECT_EQ(cellCount, 0);
  }
}

}  // namespace
