// Appends records to a log file and rotates it by size: before a record that
// would bring the file to max_bytes or more, the file becomes <name>.1, the
// older <name>.1 .. <name>.N-1 move one number up, and a new file is started.
// At most backup_count old files are kept; <name>.1 is the newest.
#pragma once

#include "app/logging/LogHandler.h"

#include <QString>

#include <cstdint>
#include <mutex>

class RotatingFileHandler final : public LogHandler {
public:
    // Opens (creates or continues) the file at once; throws
    // std::runtime_error with a ready text when it cannot.
    RotatingFileHandler(QString path, std::int64_t max_bytes, int backup_count);
    ~RotatingFileHandler() override;
    RotatingFileHandler(const RotatingFileHandler&) = delete;
    RotatingFileHandler& operator=(const RotatingFileHandler&) = delete;

    void handle(const QByteArray& record) override;

private:
    bool needs_rotation(std::int64_t record_size) const;
    void rotate();
    void open_file();
    void close_file();

    std::mutex mutex_;
    const QString path_;
    const std::int64_t max_bytes_;
    const int backup_count_;
    int fd_ = -1;
};
