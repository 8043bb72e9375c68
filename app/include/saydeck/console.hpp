#pragma once

// The console side of saydeck-ipc, which differs by platform (console_posix.cpp,
// console_win32.cpp).

#include <string>
#include <vector>

namespace saydeck::console {

// The command line's arguments as UTF-8, the program's name first. Windows hands `main` its
// arguments in the ANSI code page, which cannot hold every folder name.
[[nodiscard]] std::vector<std::string> utf8_args(int argc, char** argv);

// Puts standard input and output in binary mode, so every reply line ends with "\n" alone on
// every platform and no byte of a request is taken for the end of the input.
void binary_stdio();

} // namespace saydeck::console
