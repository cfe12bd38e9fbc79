// Which links the help window and the about dialog may follow.
#pragma once

#include <QString>
#include <QUrl>

// An absolute http or https address: handed to the desktop's browser.
bool is_web_link(const QUrl& url);

// A local file that lies inside `folder` (after resolving links and "..");
// false for anything that does not exist.
bool is_file_inside_folder(const QUrl& url, const QString& folder);
