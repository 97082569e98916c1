/*
 * Loads a 3 by 3 level with a hole in its centre and checks that play starts with twenty entries
 * in both pools.
 */
#include <gtest/gtest.h>

#include "tests/board_fixture.h"

namespace bc {
namespace {

TEST(BoardFixture, BuildsTheSceneAndLoadsTheLevel) {
  test::Board b("MODE 0\nSIZE 3/3\nLIMIT 0/10\nCOLOR LIMIT 3\nSTARS 10/20/30\n11 11 11\n11 00 11\n11 11 11\n");
  ASSERT_TRUE(b.loaded);
  EXPECT_EQ(b.lm->gameStatus(), GameState::Playing);
  EXPECT_EQ(b.lm->itemExplPool.size(), 20u);
  EXPECT_EQ(b.lm->flowersPool.size(), 20u);
}

}  // namespace
}  // namespace bc
