// Writes records to a C stream (standard output for the console), flushing
// each one before it returns.
#pragma once

#include "app/logging/LogHandler.h"

#include <cstdio>
#include <mutex>

class StreamHandler final : public LogHandler {
public:
    explicit StreamHandler(std::FILE* stream) : stream_(stream) {}
    void handle(const QByteArray& record) override;

private:
    std::mutex mutex_;
    std::FILE* stream_;
};
