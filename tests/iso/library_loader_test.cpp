// Binding the image library by path, as start-up and vardex-bench do.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "IsoTestSupport.h"
#include "iso/ImageLibraryLoader.h"

namespace {

// One test: the binding is process-wide and, once made, stays.
TEST(ImageLibraryLoader, SearchesTheFoldersInOrder)
{
    QTemporaryDir empty;
    QTemporaryDir impostor;
    iso_test::write_file(impostor.filePath("isolib/libisolib.so"), "not a shared library");

    ImageLibraryLoader::search_path() = QStringList{empty.path()};
    EXPECT_FALSE(ImageLibraryLoader::load());
    EXPECT_EQ(ImageLibraryLoader::error_text(), "No module named 'isolib'");
    EXPECT_FALSE(ImageLibraryLoader::is_loaded());
    EXPECT_EQ(ImageLibraryLoader::version(), QString());

    // Folders that are not absolute would be looked up in the working
    // directory: they are passed over.
    QTemporaryDir work;
    QFile::link(qEnvironmentVariable("VARDEX_BUILD_DIR") + "/isolib", work.filePath("isolib"));
    const QString previous = QDir::currentPath();
    QDir::setCurrent(work.path());
    ImageLibraryLoader::search_path() = QStringList{QString(), QStringLiteral(".")};
    EXPECT_FALSE(ImageLibraryLoader::load());
    QDir::setCurrent(previous);
    EXPECT_EQ(ImageLibraryLoader::error_text(), "No module named 'isolib'");

    ImageLibraryLoader::search_path() = QStringList{impostor.path()};
    EXPECT_FALSE(ImageLibraryLoader::load());
    EXPECT_TRUE(ImageLibraryLoader::error_text().contains("libisolib.so")) << ImageLibraryLoader::error_text().toStdString();

    ImageLibraryLoader::search_path() = QStringList{empty.path(), qEnvironmentVariable("VARDEX_BUILD_DIR")};
    ASSERT_TRUE(ImageLibraryLoader::load()) << ImageLibraryLoader::error_text().toStdString();
    EXPECT_TRUE(ImageLibraryLoader::is_loaded());
    EXPECT_FALSE(ImageLibraryLoader::version().isEmpty());
    const std::unique_ptr<isolib::ImageLibrary> library = ImageLibraryLoader::create();
    ASSERT_TRUE(library);
    EXPECT_FALSE(library->initialized());
}

}  // namespace
