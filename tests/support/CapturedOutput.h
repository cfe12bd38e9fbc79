// What the process writes on standard output and standard error (log
// records among it) while one of these lives, for a test to read.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

class CapturedOutput {
public:
    CapturedOutput()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        std::string pattern = "/tmp/vardex_output_XXXXXX";
        file_ = ::mkstemp(pattern.data());
        path_ = pattern;
        saved_out_ = ::dup(STDOUT_FILENO);
        saved_err_ = ::dup(STDERR_FILENO);
        ::dup2(file_, STDOUT_FILENO);
        ::dup2(file_, STDERR_FILENO);
    }
    ~CapturedOutput()
    {
        restore();
        ::close(file_);
        ::unlink(path_.c_str());
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    // Everything written so far, as text.
    QString text()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        QByteArray bytes;
        char buffer[4096];
        for (off_t at = 0;;) {
            const ssize_t got = ::pread(file_, buffer, sizeof buffer, at);
            if (got <= 0) break;
            bytes.append(buffer, got);
            at += got;
        }
        return QString::fromUtf8(bytes);
    }

private:
    void restore()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(saved_out_, STDOUT_FILENO);
        ::dup2(saved_err_, STDERR_FILENO);
        ::close(saved_out_);
        ::close(saved_err_);
    }

    int file_ = -1;
    int saved_out_ = -1;
    int saved_err_ = -1;
    std::string path_;
};
