// SPDX-License-Identifier: MIT

#include "app/console_input.h"

#include <cerrno>
#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

void show(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

#ifndef Q_OS_WIN
// The terminal's settings while echo is off, for putting them back when the
// player interrupts: a shell left without echo would hide every later
// command too.
struct termios echoingTerminal;
volatile std::sig_atomic_t echoOff = 0;

void restoreEchoAndStop(int signal)
{
    if (echoOff)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &echoingTerminal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Echo off for as long as it lives.
class HiddenTyping
{
public:
    HiddenTyping()
    {
        if (tcgetattr(STDIN_FILENO, &echoingTerminal) != 0)
            return;
        struct termios hidden = echoingTerminal;
        hidden.c_lflag &= ~tcflag_t(ECHO);
        // Echo of the line end alone, so the next prompt starts a line.
        hidden.c_lflag |= ECHONL;
        m_previousInterrupt = std::signal(SIGINT, restoreEchoAndStop);
        m_previousTerminate = std::signal(SIGTERM, restoreEchoAndStop);
        echoOff = 1;
        if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden) != 0)
            echoOff = 0;
    }
    ~HiddenTyping()
    {
        if (!echoOff)
            return;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &echoingTerminal);
        echoOff = 0;
        std::signal(SIGINT, m_previousInterrupt);
        std::signal(SIGTERM, m_previousTerminate);
    }
    HiddenTyping(const HiddenTyping&) = delete;
    HiddenTyping& operator=(const HiddenTyping&) = delete;

private:
    void (*m_previousInterrupt)(int) = SIG_DFL;
    void (*m_previousTerminate)(int) = SIG_DFL;
};
#endif

} // namespace

ConsoleInput::ConsoleInput()
{
#ifdef Q_OS_WIN
    m_handle = GetStdHandle(STD_INPUT_HANDLE);
    // A windowed program started from a console without a redirect has no
    // standard input; the console it borrowed for its output has one.
    if ((m_handle == nullptr || m_handle == INVALID_HANDLE_VALUE) &&
        GetConsoleWindow() != nullptr) {
        m_handle =
            CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        m_ownsHandle = m_handle != INVALID_HANDLE_VALUE;
    }
    if (m_handle == INVALID_HANDLE_VALUE)
        m_handle = nullptr;
    DWORD mode = 0;
    m_terminal = m_handle != nullptr && GetConsoleMode(m_handle, &mode);
#else
    m_terminal = isatty(STDIN_FILENO) == 1;
#endif
}

ConsoleInput::~ConsoleInput()
{
#ifdef Q_OS_WIN
    if (m_ownsHandle)
        CloseHandle(m_handle);
#endif
}

std::optional<QString> ConsoleInput::readLine(const QString& prompt, bool hidden)
{
    if (!m_terminal) {
        const std::optional<std::string> line = readBytes();
        if (!line)
            return std::nullopt;
        return QString::fromStdString(*line);
    }
    // Echo goes off before the prompt shows, so that nothing typed in answer
    // to it is flushed with what was typed ahead.
#ifdef Q_OS_WIN
    DWORD mode = 0;
    GetConsoleMode(m_handle, &mode);
    if (hidden)
        SetConsoleMode(m_handle, mode & ~DWORD(ENABLE_ECHO_INPUT));
    show(prompt);
    std::optional<QString> line = readConsoleLine();
    if (hidden) {
        SetConsoleMode(m_handle, mode);
        show(QStringLiteral("\n"));
    }
    return line;
#else
    std::optional<std::string> line;
    {
        std::optional<HiddenTyping> typing;
        if (hidden)
            typing.emplace();
        show(prompt);
        line = readBytes();
    }
    if (!line) {
        // End of input (Ctrl-D) leaves the cursor after the prompt.
        show(QStringLiteral("\n"));
        return std::nullopt;
    }
    return QString::fromStdString(*line);
#endif
}

std::optional<std::string> ConsoleInput::readBytes()
{
    for (;;) {
        if (const std::size_t end = m_buffer.find('\n'); end != std::string::npos) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
        if (m_ended) {
            if (m_buffer.empty())
                return std::nullopt;
            // A last line without its line end still counts.
            std::string line;
            line.swap(m_buffer);
            if (line.back() == '\r')
                line.pop_back();
            return line;
        }
        char chunk[4096];
#ifdef Q_OS_WIN
        DWORD got = 0;
        if (m_handle == nullptr || !ReadFile(m_handle, chunk, sizeof chunk, &got, nullptr) ||
            got == 0)
            m_ended = true;
        m_buffer.append(chunk, got);
#else
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            m_ended = true;
        else
            m_buffer.append(chunk, std::size_t(got));
#endif
    }
}

#ifdef Q_OS_WIN
std::optional<QString> ConsoleInput::readConsoleLine()
{
    // The console's own reading gives UTF-16 whatever its code page.
    std::wstring line;
    for (;;) {
        wchar_t chunk[512];
        DWORD got = 0;
        if (!ReadConsoleW(m_handle, chunk, DWORD(std::size(chunk)), &got, nullptr) || got == 0)
            return line.empty() ? std::nullopt
                                : std::optional<QString>(QString::fromStdWString(line));
        line.append(chunk, got);
        if (const std::size_t end = line.find(L'\n'); end != std::wstring::npos) {
            line.resize(end);
            if (!line.empty() && line.back() == L'\r')
                line.pop_back();
            return QString::fromStdWString(line);
        }
    }
}
#endif
