#pragma once
#include <string>

namespace viewer {

// Modal file dialogs: the `zenity` program, started with an argument list
// (never through a shell) and waited for. The chosen path is its standard
// output without the line end; a cancel, a failure or no zenity installed
// gives the empty string (the last two with one line on standard error).
std::string file_dialog_open();
std::string file_dialog_save();  // asks before overwriting

}  // namespace viewer
