/*
 * Checks the way from text to stored leaves and back: strict JSON parsing, decoding of database
 * paths, and splitting a JSON value into leaves keyed by full path. Tables pair each input with
 * its expected result, where nullptr means it must be refused. The 8 passed to ParseJson is the
 * deepest nesting it accepts.
 */
#include <gtest/gtest.h>

#include "server/json.h"
#include "server/tree.h"

namespace bc::server {
namespace {

// Names come out sorted, so b, a is written a, b. Escapes become UTF-8, with a surrogate pair
// joined into one four-byte character, while a newline stays escaped.
TEST(ServerJson, ReadsStrictJsonAndWritesItBackInKeyOrder) {
  struct Case {
    std::string text;
    const char* written;  // nullptr: refused
  } cases[] = {
      {R"( {"b":1,"a":[true,null,"x"]} )", R"({"a":[true,null,"x"],"b":1})"},
      {R"("\u00e9\ud83d\ude00\n")", "\"\xc3\xa9\xf0\x9f\x98\x80\\n\""},
      {"-0", "0"},
      {"9223372036854775807", "9223372036854775807"},
      {"1e3", "1e3"},  // a number, though not one the tree takes
      {"", nullptr},
      {"01", nullptr},
      {"[1,]", nullptr},
      {R"({"a":1,"a":2})", nullptr},  // a repeated name
      {R"("\ud83d")", nullptr},       // a lone surrogate
      {"\"\xc0\xaf\"", nullptr},      // an overlong form
      {"\"\xed\xa0\x80\"", nullptr},  // a surrogate in UTF-8
      {"\"a\x01\"", nullptr},
      {"nul", nullptr},
      {"{} {}", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<Json> j = ParseJson(c.text, 8, nullptr);
    EXPECT_EQ(j.has_value(), c.written != nullptr) << c.text;
    // Both must be present before comparing, because a std::string cannot be compared with a null
    // pointer.
    if (j && c.written) {
      EXPECT_EQ(DumpJson(*j), c.written) << c.text;
    }
  }
  // Nine brackets are one level too many; substr(1) drops one and leaves the eight that are
  // allowed.
  std::string deep(9, '[');
  EXPECT_FALSE(ParseJson(deep + std::string(9, ']'), 8, nullptr));
  EXPECT_TRUE(ParseJson(deep.substr(1) + std::string(8, ']'), 8, nullptr));
}

// The rules apply to the decoded key. Thus %20 is accepted as a space, but %2F is refused, as it
// would put a slash inside a key.
TEST(ServerTree, PathsAreDecodedAndCheckedKeyByKey) {
  struct Case {
    const char* encoded;
    const char* path;  // nullptr: refused
  } cases[] = {
      {"", ""},
      {"p/abc/l/7", "p/abc/l/7"},
      {"p/caf%C3%A9", "p/caf\xc3\xa9"},
      {"p/a%20b", "p/a b"},
      {"p//g", nullptr},
      {"p/", nullptr},
      {"p/a%2Fb", nullptr},
      {"p/a%00b", nullptr},
      {"p/a%zz", nullptr},
      {"p/a%4", nullptr},
      {"p/%C3", nullptr},  // not UTF-8
      {"p/a.b", nullptr},
      {"p/$x", nullptr},
      {"p/a[1]", nullptr},
      {"p/..", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<std::string> p = DecodeDbPath(c.encoded, nullptr);
    EXPECT_EQ(p.has_value(), c.path != nullptr) << c.encoded;
    if (p && c.path) {
      EXPECT_EQ(*p, c.path) << c.encoded;
    }
  }
  std::string deep = "p";
  // Starting from one key, the loop adds kMaxDepth - 1 more and ends exactly at the limit.
  for (int k = 1; k < kMaxDepth; ++k) deep += "/x";
  EXPECT_TRUE(DecodeDbPath(deep, nullptr));
  EXPECT_FALSE(DecodeDbPath(deep + "/x", nullptr));
  EXPECT_FALSE(DecodeDbPath(std::string(kMaxKeyBytes + 1, 'k'), nullptr));
}

TEST(ServerTree, JsonBecomesLeavesAndLeavesBecomeTheSameJson) {
  std::optional<Json> j = ParseJson(R"({"g":10,"l":{"1":3,"2":2},"v":"t","gone":null,"empty":{}})", 8, nullptr);
  ASSERT_TRUE(j);
  Leaves leaves;
  ASSERT_TRUE(JsonToLeaves(*j, "p/u", leaves, nullptr));
  EXPECT_EQ(leaves, (Leaves{{"p/u/g", DbValue(int64_t{10})},
                            {"p/u/l/1", DbValue(int64_t{3})},
                            {"p/u/l/2", DbValue(int64_t{2})},
                            {"p/u/v", DbValue(std::string("t"))}}));
  // The null member and the empty object made no leaves, so they do not return.
  EXPECT_EQ(DumpJson(LeavesToJson(leaves, "p/u")), R"({"g":10,"l":{"1":3,"2":2},"v":"t"})");
  // A leaf at the asked path itself gives the bare value, and a path with nothing under it gives
  // null.
  EXPECT_EQ(DumpJson(LeavesToJson(leaves, "p/u/l/1")), "3");
  EXPECT_EQ(DumpJson(LeavesToJson(leaves, "p/u/x")), "null");
  // The tag does not depend on the order in which the members were written.
  EXPECT_EQ(ETagOf(LeavesToJson(leaves, "p/u")), ETagOf(*ParseJson(R"({"v":"t","l":{"2":2,"1":3},"g":10})", 8, nullptr)));
  EXPECT_NE(ETagOf(LeavesToJson(leaves, "p/u")), ETagOf(Json()));
  // Each text is valid JSON, so the refusal comes from JsonToLeaves: a leaf takes integers and
  // strings, and a key may be neither empty nor hold a slash.
  for (const char* bad : {"true", "1.5", "[1]", R"({"a/b":1})", R"({"":1})", "1e2"}) {
    Leaves out;
    EXPECT_FALSE(JsonToLeaves(*ParseJson(bad, 8, nullptr), "p/u", out, nullptr)) << bad;
  }
  Leaves root;
  EXPECT_FALSE(JsonToLeaves(Json::Integer(1), "", root, nullptr));  // the root holds no value
}

}  // namespace
}  // namespace bc::server
