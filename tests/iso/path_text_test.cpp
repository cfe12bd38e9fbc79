// Lexical normalisation of local and image paths, as extraction and adding
// use them: the already-normal paths that pass through untouched and every
// form that must change.
#include <gtest/gtest.h>

#include "iso/PathText.h"

namespace {

struct Case {
    const char* given;
    const char* normal;
};

TEST(PathText, LocalPathsAreNormalisedLexically)
{
    const Case cases[] = {
        {"", "."},           {".", "."},           {"/", "/"},           {"//", "/"},
        {"a", "a"},          {"/a/b", "/a/b"},     {"a//b", "a/b"},      {"/a/b/", "/a/b"},
        {"./a", "a"},        {"a/./b", "a/b"},     {"a/.", "a"},         {"a/b/../c", "a/c"},
        {"/..", "/"},        {"../a", "../a"},     {"a/../..", ".."},    {"/a/...", "/a/..."},
        {"/a/.b/..c", "/a/.b/..c"},                {"F/sub/../X.TXT", "F/X.TXT"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(path_text::normalize_local_path(QString::fromUtf8(c.given)).toStdString(), c.normal) << c.given;
}

TEST(PathText, ImagePathsAreAbsoluteAndSlashSeparated)
{
    const Case cases[] = {
        {"", "/"}, {"/", "/"}, {"///", "/"}, {"A\\B", "/A/B"}, {"//A//B/", "/A/B"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(path_text::normalize_image_path(QString::fromUtf8(c.given)).toStdString(), c.normal) << c.given;
}

}  // namespace
