// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

#include <optional>
#include <string>

// What a command of the game's reads from its standard input: a player at a
// terminal (or a Windows console) is asked for each line, and a password
// typed there is not shown; from a pipe or a file the lines are read as they
// come, UTF-8, with no prompt. Use one at a time.
class ConsoleInput
{
public:
    ConsoleInput();
    ~ConsoleInput();
    ConsoleInput(const ConsoleInput&) = delete;
    ConsoleInput& operator=(const ConsoleInput&) = delete;

    // Whether a player types the lines.
    bool atTerminal() const { return m_terminal; }

    // The next line without its line end, or nothing at the end of the
    // input. At a terminal `prompt` is written first, and with `hidden` what
    // is typed is not echoed.
    std::optional<QString> readLine(const QString& prompt, bool hidden);

private:
    std::optional<std::string> readBytes();
#ifdef Q_OS_WIN
    std::optional<QString> readConsoleLine();
    void* m_handle = nullptr;
    bool m_ownsHandle = false;
#endif
    bool m_terminal = false;
    std::string m_buffer;
    bool m_ended = false;
};
