// Where start-up looks for the image library: the program's own folders only,
// the resources folder before the executable folder.
#include "app/startup/ModulePaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace {

// Checks how start-up derives the resources folder and builds the search order for the image
// library, using folders made in a temporary directory. The cases pass prepare_library_search_path
// a list that already holds an entry and compare the whole list afterwards, so order and repeats
// count as much as presence. Expected lists are written as tags and turned into paths inside the
// loop, because the temporary folder's name is known only then. The last test changes the working
// directory of the process and puts it back before it asserts.
TEST(ModulePaths, ResourcesFolderIsBesideTheExecutableFolder)
{
    EXPECT_EQ(resources_folder_of(QStringLiteral("/Apps/Vardex.app/Contents/MacOS")),
              QStringLiteral("/Apps/Vardex.app/Contents/Resources"));
}

TEST(ModulePaths, SearchPathOrder)
{
    struct Case {
        const char* name;
        bool resources;
        bool library_in_resources;
        bool library_beside_executable;
        QStringList expected;  // "R" the resources folder, "E" the executable folder, "S" already there
    };
    // The resources folder counts once for existing and once more, at the front, for holding the
    // library. With the library in both places the list therefore reads R, E, R, S, and the entry
    // that was there before stays last.
    const Case cases[] = {
        {"nothing of ours", false, false, false, {"S"}},
        {"library only beside the executable", false, false, true, {"E", "S"}},
        {"resources folder without a library", true, false, true, {"E", "R", "S"}},
        {"library in both places", true, true, true, {"R", "E", "R", "S"}},
        {"library only in the resources folder", true, true, false, {"R", "R", "S"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir bundle;
        const QString executable = bundle.filePath(QStringLiteral("Contents/MacOS"));
        const QString resources = bundle.filePath(QStringLiteral("Contents/Resources"));
        QDir().mkpath(executable);
        if (c.resources) QDir().mkpath(resources);
        if (c.library_in_resources) QDir().mkpath(resources + QStringLiteral("/isolib"));
        if (c.library_beside_executable) QDir().mkpath(executable + QStringLiteral("/isolib"));

        QStringList search_path = {QStringLiteral("/somewhere/else")};
        prepare_library_search_path(executable, search_path);

        QStringList expected;
        for (const QString& tag : c.expected) {
            expected << (tag == "R" ? resources : tag == "E" ? executable : QStringLiteral("/somewhere/else"));
        }
        EXPECT_EQ(search_path, expected);
    }
}

TEST(ModulePaths, NeverTheWorkingDirectory)
{
    QTemporaryDir work;
    QDir().mkpath(work.filePath(QStringLiteral("isolib")));
    const QString previous = QDir::currentPath();
    QDir::setCurrent(work.path());
    QStringList search_path;
    prepare_library_search_path(QString(), search_path);
    QDir::setCurrent(previous);
    EXPECT_TRUE(search_path.isEmpty());
}

}  // namespace
