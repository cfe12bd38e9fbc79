// Small pieces shared by the command files: the handler's logger, texts used
// by more than one command, and the text of the failure being handled.
#pragma once

#include <QString>

class Logger;

// The logger of the command handler ("ActionHandler").
Logger& command_logger();

// The question of the close command, also asked when the main window closes
// with unsaved changes.
QString close_question_text();

// The message of the exception being handled; call from a catch block.
QString handled_error_text();

// The warning text of the add commands when no folder can take new entries.
QString no_target_text();
