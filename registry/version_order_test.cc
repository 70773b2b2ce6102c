/*
 * Checks CompareVersions in two ways: a table of pairs with a known order, each tried in both
 * directions, and a search through triples of texts for an order that contradicts itself. The
 * pairs pin single rules. The triples guard the places where digits meet other bytes, where pairs
 * that look right one by one can still disagree.
 */
#include "registry/version_order.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct OrderCase {
  std::string a, b;
  int order;  // sign of CompareVersions(a, b)
  friend void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << "'" << c.a << "' vs '" << c.b << "'";
  }
};

class VersionOrderTest : public testing::TestWithParam<OrderCase> {};

TEST_P(VersionOrderTest, ComparesBothWays) {
  const OrderCase& c = GetParam();
  // CompareVersions promises only a sign, so its result is cut to -1, 0 or 1 before it meets
  // order.
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  EXPECT_EQ(sign(CompareVersions(c.a, c.b)), c.order) << c.a << " vs " << c.b;
  EXPECT_EQ(sign(CompareVersions(c.b, c.a)), -c.order) << c.b << " vs " << c.a;
}

// The last pair needs bytes compared unsigned: 0xE9 is 233, above 'z' at 122, but negative as a
// signed char.
INSTANTIATE_TEST_SUITE_P(
    Pairs, VersionOrderTest,
    testing::Values(
        // Dotted numbers compare part by part as numbers.
        OrderCase{"1.0", "1.0", 0}, OrderCase{"1.0", "1.0.1", -1},
        OrderCase{"9.0", "10.0", -1}, OrderCase{"1.9", "1.10", -1},
        OrderCase{"1", "1.0", -1}, OrderCase{"1.01", "1.1", 0}, OrderCase{"2", "10", -1},
        OrderCase{"99999999999999999999.1", "99999999999999999999.2", -1},
        // Anything else compares as text, byte by byte.
        OrderCase{"", "1.0", -1}, OrderCase{"1.0", "1.0 ", -1},
        OrderCase{" 1.0", "1.0", -1}, OrderCase{"1.0a", "1.0b", -1},
        OrderCase{"A", "a", -1}, OrderCase{"1.0.", "1.0", 1},
        OrderCase{"1..0", "1.0", -1}, OrderCase{"1.0\xE9", "1.0z", 1}));

TEST(VersionOrder, IsTransitiveWhereTextMeetsNumbers) {
  // Numbers and text on their own each order one way; mixed, they must agree.
  const char* texts[] = {"9",     "10",   "10x", "9x",   "",    " ",  "1.0",
                         "1.0.1", "1.0 ", "v9",  "v10",  "1-",  "1:", "a",
                         "0",     "00",   "9.0", "10.0", "1..0"};
  // The 19 texts in three places give 6859 triples. "0" and "00" tie, so ties are covered too. By
  // bytes "1:" would follow "10", but as numbers 1 comes before 10.
  for (const char* a : texts) {
    for (const char* b : texts) {
      for (const char* c : texts) {
        if (CompareVersions(a, b) <= 0 && CompareVersions(b, c) <= 0) {
          EXPECT_LE(CompareVersions(a, c), 0) << a << " <= " << b << " <= " << c;
        }
      }
    }
  }
}

}  // namespace
