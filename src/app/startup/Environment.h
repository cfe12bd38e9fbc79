// The process environment that start-up prepares before anything else runs.
#pragma once

// When the program was started with "/" as its working directory, moves to
// the folder that holds the program: the folder of the application bundle on
// macOS, the executable's folder elsewhere. Any other working directory stays.
void enter_program_folder_when_started_in_root();

// Sets QT_LOGGING_RULES, QT_MAC_DISABLE_FOREGROUND_APPLICATION_TRANSFORM and
// OBJC_DISABLE_INITIALIZE_FORK_SAFETY (replacing earlier values), and makes a
// closed standard output or socket an error instead of a SIGPIPE that would
// end the program. Call before any thread exists.
void set_startup_environment();
