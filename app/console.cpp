// SPDX-License-Identifier: MIT

#include "app/console.h"

#include <QtGlobal>

// Standard C output only: <iostream> would cost every start its static
// set-up and half a megabyte, for one line.
#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

std::string* captured = nullptr;

#ifdef Q_OS_WIN
StdoutKind stdoutKind()
{
    const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return StdoutKind::None;
    switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
        return StdoutKind::File;
    case FILE_TYPE_PIPE:
        return StdoutKind::Pipe;
    case FILE_TYPE_CHAR:
        return StdoutKind::Console;
    default:
        return StdoutKind::None;
    }
}
#endif

} // namespace

void writeSuccessLine()
{
    constexpr char line[] = "Success\n";
    if (captured) {
        *captured += line;
        return;
    }
    std::fputs(line, stdout);
    std::fflush(stdout);
}

std::string* setConsoleCapture(std::string* capture)
{
    std::string* previous = captured;
    captured = capture;
    return previous;
}

ConsoleAction chooseConsoleAction(StdoutKind kind)
{
    // A redirect is the user's choice and wins over any console.
    return kind == StdoutKind::None ? ConsoleAction::AttachParentConsole : ConsoleAction::Keep;
}

void connectStdoutToParentConsole()
{
#ifdef Q_OS_WIN
    if (chooseConsoleAction(stdoutKind()) != ConsoleAction::AttachParentConsole)
        return;
    // Fails when started from Explorer, which has no console: then the line
    // goes nowhere, as for any windowed program, and no window appears.
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (std::freopen("CONOUT$", "w", stdout) == nullptr)
        return;
#endif
}
