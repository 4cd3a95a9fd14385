/*
 * Checks how a directory listing matches host names of mixed case and length against the folded
 * names that are looked up. The tests fill a listing through Add and read the answer back through
 * Found, which turns a null result into "(none)" so that hits and misses compare alike. One test
 * feeds the same names in two orders, and another takes a name out again with Forget.
 */
#include "host/directory_listing.h"

#include <gtest/gtest.h>

namespace qorun::host {
namespace {

std::string Found(const DirectoryListing& listing, const std::string& part) {
  const std::string* name = listing.Find(part);
  return name ? *name : "(none)";
}

TEST(DirectoryListingTest, FindsHostNamesByTheirFoldedForm) {
  DirectoryListing listing;
  for (const char* name : {"tarvo.res", "Downloads", "longername", "a.b.c", "README.TXT",
                           "readme.txt", "zeta", "Zeta", "ZETA"}) {
    listing.Add(name);
  }
  EXPECT_EQ(Found(listing, "TARVO.RES"), "tarvo.res");
  // The name has nine letters, so folding keeps eight before the dot and moves the ninth behind
  // it.
  EXPECT_EQ(Found(listing, "DOWNLOAD.S"), "Downloads");
  EXPECT_EQ(Found(listing, "LONGERNA.ME"), "longername");
  // An exact match wins over every other name that folds the same.
  EXPECT_EQ(Found(listing, "README.TXT"), "README.TXT");
  EXPECT_EQ(Found(listing, "ZETA"), "ZETA");
  // A name that breaks the rules can only be named as it is.
  EXPECT_EQ(Found(listing, "A.B.C"), "(none)");
  EXPECT_EQ(Found(listing, "a.b.c"), "a.b.c");
  EXPECT_EQ(Found(listing, "MISSING"), "(none)");
}

TEST(DirectoryListingTest, FirstInByteOrderWinsWhateverTheListingOrder) {
  for (const auto& order : {std::vector<std::string>{"Zeta", "zeta", "zetA"},
                            std::vector<std::string>{"zetA", "zeta", "Zeta"}}) {
    DirectoryListing listing;
    for (const auto& name : order) listing.Add(name);
    // No name equals ZETA exactly, so byte order decides: 'Z' (0x5A) comes before 'z' (0x7A).
    EXPECT_EQ(Found(listing, "ZETA"), "Zeta");
  }
}

TEST(DirectoryListingTest, KeepsCurrentAsFilesAreMadeAndRemoved) {
  DirectoryListing listing;
  listing.Add("NEW.TXT");
  EXPECT_EQ(Found(listing, "NEW.TXT"), "NEW.TXT");
  listing.Forget("NEW.TXT");
  EXPECT_EQ(Found(listing, "NEW.TXT"), "(none)");
}

}  // namespace
}  // namespace qorun::host
