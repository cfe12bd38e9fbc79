// The folder of the last file the handler extracted, kept open between calls.
#pragma once

#include <QString>

#include "iso/ISOHandler.h"
#include "iso/SafeFiles.h"

struct ISOHandler::TargetFolder {
    QString path;  // as the caller named it, normalised
    safe_files::UniqueFd fd;
};
