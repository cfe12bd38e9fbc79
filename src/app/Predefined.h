// Application-wide settings (placeholder until the shell lands).
#pragma once
#include <QString>
namespace Predefined {
inline const QString MAIN_TITLE = QStringLiteral("Tolvan ZOR Uzoror");
inline const QString VERSION = QStringLiteral("3.2.3");
}
