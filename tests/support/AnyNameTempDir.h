// A QTemporaryDir that takes everything in it away at the end, names that
// are not valid in the file name encoding included: QDir cannot spell those,
// so they are removed by their bytes.
#pragma once

#include <QFile>
#include <QTemporaryDir>

#include <filesystem>
#include <system_error>

namespace testsupport {

class AnyNameTempDir : public QTemporaryDir {
public:
    ~AnyNameTempDir()
    {
        if (!isValid() || !autoRemove()) return;
        std::error_code ignored;
        std::filesystem::remove_all(QFile::encodeName(path()).toStdString(), ignored);
    }
};

}  // namespace testsupport
