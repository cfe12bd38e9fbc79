// The version text read from version.txt beside the executable.
#include "app/Predefined.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

// Writes version.txt in temporary folders and compares the text that version_in_folder returns.
// Content that decodes as UTF-8 is trimmed at both ends and used even when nothing is left of it,
// while a file that cannot be decoded, opened or found gives 3.2.3.
TEST(Version, ComesFromVersionTxtTrimmedOrFallsBack)
{
    struct Case {
        const char* name;
        QByteArray content;
        QString expected;
    };
    // The bytes 0xFF and 0xFE occur nowhere in UTF-8, so that case falls back as a whole instead
    // of keeping the readable 4.0 in front of them.
    const Case cases[] = {
        {"blank before, line break after", " 4.0.1\n", "4.0.1"},
        {"empty file: no fall-back", "", ""},
        {"only white space", " \t\r\n \n", ""},
        {"two lines keep their line break", "4.0\nbeta\n", "4.0\nbeta"},
        {"not UTF-8", "4.0\xff\xfe", "3.2.3"},
        {"UTF-8 text", "4.0 \xc3\xa9t\xc3\xa9", QString::fromUtf8("4.0 \xc3\xa9t\xc3\xa9")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        write_file(dir.filePath(QStringLiteral("version.txt")), c.content);
        EXPECT_EQ(Predefined::version_in_folder(dir.path()), c.expected);
    }
}

TEST(Version, UnreadableOrMissingVersionTxtGivesTheBuiltInVersion)
{
    QTemporaryDir missing;
    EXPECT_EQ(Predefined::version_in_folder(missing.path()), QStringLiteral("3.2.3"));

    QTemporaryDir folder;
    // The name exists here, so looking for it is not enough: the fall-back has to come from the
    // failed read.
    QDir(folder.path()).mkdir(QStringLiteral("version.txt"));
    EXPECT_EQ(Predefined::version_in_folder(folder.path()), QStringLiteral("3.2.3"));

    QTemporaryDir dangling;
    // The link's target is not created, so the folder lists version.txt but opening it fails.
    QFile::link(dangling.filePath(QStringLiteral("gone")), dangling.filePath(QStringLiteral("version.txt")));
    EXPECT_EQ(Predefined::version_in_folder(dangling.path()), QStringLiteral("3.2.3"));

    if (geteuid() != 0) {  // root reads any file
        QTemporaryDir locked;
        const QString path = locked.filePath(QStringLiteral("version.txt"));
        write_file(path, "9.9");
        QFile::setPermissions(path, {});
        EXPECT_EQ(Predefined::version_in_folder(locked.path()), QStringLiteral("3.2.3"));
    }
}

TEST(Version, WebsiteLinkCarriesTheVersion)
{
    EXPECT_EQ(Predefined::WEBSITE_WITH_PARAM, Predefined::WEBSITE + QStringLiteral("?source=app&version=") +
                                                  Predefined::VERSION);
}

}  // namespace
