// SPDX-License-Identifier: MIT

#pragma once

#include <string>

// The app's one line of console output, written after a successful login or
// sign-up.
void writeSuccessLine();

// Appends that line to `capture` instead (nullptr: back to standard output)
// and returns the capture it replaces. For tests.
std::string* setConsoleCapture(std::string* capture);

// What standard output is when a windowed program starts.
enum class StdoutKind {
    File,    // redirected to a file
    Pipe,    // redirected to another program
    Console, // a console or terminal already
    None,    // no usable handle: a windowed program started from a console
};

enum class ConsoleAction {
    Keep,                // write where standard output already goes
    AttachParentConsole, // borrow the console of the program that started us
};

ConsoleAction chooseConsoleAction(StdoutKind kind);

// A windowed program on Windows gets no standard output of its own, so the
// line would reach nobody when the game is started from a console. Call at
// start-up: points standard output at the parent's console when there is one
// and the output is not redirected. Does nothing elsewhere, and never opens a
// console window of its own.
void connectStdoutToParentConsole();
