#pragma once

#include <iosfwd>

// The app's one line of console output, written after a successful login or
// sign-up.
void writeSuccessLine();

// Sends that line elsewhere (nullptr: back to standard output) and returns
// the stream it replaces. For tests.
std::ostream* setConsoleStream(std::ostream* stream);
