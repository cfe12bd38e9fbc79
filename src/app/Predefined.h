// Application-wide settings. Every value is built in; the only one read from
// outside is the version text, taken once from the optional version.txt
// beside the executable when the program is loaded.
//
// The text settings are initialised before main() runs; do not read them from
// other static initialisers.
#pragma once

#include <QList>
#include <QString>

#include <string_view>

// The platforms the program knows about.
enum class OSType { WIN32, MACOS, LINUX, NONE };

// "win32", "macos", "linux" or "none".
QString os_type_value(OSType os);

namespace Predefined {

// The platform the program is built for (not detected at run time).
inline constexpr OSType OS =
#if defined(__APPLE__)
    OSType::MACOS;
#elif defined(_WIN32)
    OSType::WIN32;
#elif defined(__linux__)
    OSType::LINUX;
#else
    OSType::NONE;
#endif

inline const QString MAIN_TITLE = QStringLiteral("Tolvan ZOR Uzoror");
inline const QString ORGANIZATION = QStringLiteral("Sandrel Technologies Co.");

// The version text: the trimmed content of version.txt in the folder of the
// real executable file, or "3.2.3" when there is none or it cannot be read.
QString get_version();
// The same rule for a given folder (get_version() passes the executable's).
QString version_in_folder(const QString& folder);

extern const QString VERSION;

inline const QString WEBSITE = QStringLiteral("https://www.sandrel.com/vardex");
extern const QString WEBSITE_WITH_PARAM;  // WEBSITE + "?source=app&version=" + VERSION
// The notice of the about dialog: two lines.
inline const QString COPYRIGHT =
    QStringLiteral("Copyright \u00A9 2024 Sandrel Technologies Co.\nAll rights reserved.");

inline constexpr int BATCH_ADD_THRESHOLD = 20;
inline constexpr int BATCH_OPEN_THRESHOLD = 20;
inline constexpr int ISO_LEVEL = 4;

inline const QString LOG_APP_NAME = QStringLiteral("Tolvan ZOR Uzoror");
inline const QString LOG_FILENAME = QStringLiteral("app.log");
inline const QString LOG_LEVEL = QStringLiteral("INFO");
// Logs go to the user's log folder on every platform, never beside the
// executable.
inline constexpr bool LOG_USE_APP_DIR = false;
inline const QString LOG_DIR_NAME = QStringLiteral("log");

inline constexpr int SINGLE_INSTANCE_PORT = 65435;
inline const QString SINGLE_INSTANCE_HOST = QStringLiteral("127.0.0.1");
inline constexpr std::string_view SINGLE_INSTANCE_ACTIVATE_CMD = "ACTIVATE";
inline constexpr std::string_view SINGLE_INSTANCE_ACK_CMD = "ACK";

inline const QList<int> SPLITTER_SIZES = {302, 700};

}  // namespace Predefined
