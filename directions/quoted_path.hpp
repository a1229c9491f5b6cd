// A file's name as a message shows it.
#pragma once

#include <string>
#include <string_view>

namespace sobol {

// `name` (a file's name as the user or the system gave it: UTF-8, or any bytes) in single quotes
// for a message, whole, with nothing in it that a terminal would act on. Each byte of a control
// character (below 0x20, 0x7f, and U+0080..U+009F), of a character that reorders or hides text
// (U+061C, U+200B..U+200F, U+202A..U+202E, U+2060..U+2069, U+FEFF), of a byte that is not part of
// valid UTF-8, and of the single quote is written as \xNN. Printable ASCII (backslashes included:
// they separate folders on Windows) and the other UTF-8 characters are kept, so that a name such
// as 'données/net.txt' reads as it was typed.
std::string quotedPath(std::string_view name);

}  // namespace sobol
