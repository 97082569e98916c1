// The one JSON library: what the clients, the server and the replay reader
// share. The values each reads are tested with their callers; here, what the
// options change, the whole-string reader and the quoting every writer uses.
#include <gtest/gtest.h>

#include <string>

#include "platform/json.h"

namespace bc::json {
namespace {

TEST(Json, TheNestingLimitCountsArraysAndObjects) {
  const struct {
    std::string text;
    int maxDepth;
    bool ok;
  } cases[] = {
      {"[[1]]", 2, true},
      {"[[[1]]]", 2, false},
      {R"({"a":{"b":[]}})", 3, true},
      {R"({"a":{"b":[]}})", 2, false},
      {"7", 0, true},  // a plain value nests nothing
      {"[]", 0, false},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(Parse(c.text, {.maxDepth = c.maxDepth}, &error).has_value(), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_NE(error.find("nested too deep"), std::string::npos) << c.text << ": " << error;
    }
  }
}

// Bytes that are not UTF-8 are refused unless the caller reads texts as they stand.
TEST(Json, BadUtf8IsRefusedUnlessTheCallerTakesBytesAsTheyStand) {
  for (const char* text : {"\"\xff\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\""}) {
    std::string error;
    EXPECT_FALSE(Parse(text, {}, &error)) << text;
    EXPECT_NE(error.find("not UTF-8"), std::string::npos) << error;
    const std::optional<Value> v = Parse(text, {.checkUtf8 = false});
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(v->s, std::string(text).substr(1, std::string(text).size() - 2));
  }
}

TEST(Json, AWholeStringIsReadOnlyWhenItIsTheWholeText) {
  const struct {
    const char* text;
    const char* read;  // nullptr: refused
  } cases[] = {
      {R"("chain 4,0 3,1")", "chain 4,0 3,1"},
      {R"("a \"b\" \\ \u0001 \u00e9 \ud83d\ude00")", "a \"b\" \\ \x01 \xc3\xa9 \xf0\x9f\x98\x80"},
      {R"("")", ""},
      {R"("a" )", nullptr},  // something after it
      {R"( "a")", nullptr},
      {R"("a)", nullptr},
      {R"("a\")", nullptr},
      {R"("\ud83d")", nullptr},
      {R"("\x41")", nullptr},
      {"\"a\tb\"", nullptr},
      {"7", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> s = ParseString(c.text);
    EXPECT_EQ(s.has_value(), c.read != nullptr) << c.text;
    if (s && c.read) {
      EXPECT_EQ(*s, c.read) << c.text;
    }
  }
}

TEST(Json, QuotingEscapesWhatATextMayNotHoldAndReadsBack) {
  const struct {
    std::string raw;
    const char* quoted;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a \"b\" \\", R"("a \"b\" \\")"},
      {"line\nbreak\r\ttab", R"("line\nbreak\r\ttab")"},
      {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
      {std::string("nul\0", 4), R"("nul\u0000")"},
      {"\xc3\xa9 \xff", "\"\xc3\xa9 \xff\""},  // other bytes as they stand
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Quote(c.raw), c.quoted);
    EXPECT_EQ(ParseString(Quote(c.raw), {.checkUtf8 = false}), c.raw);
  }
}

}  // namespace
}  // namespace bc::json
