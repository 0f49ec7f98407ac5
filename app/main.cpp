// SPDX-License-Identifier: MIT

#include "app/command_line.h"
#include "app/console.h"
#include "app/my_app.h"
#include "toolkit/large_buffers.h"

// Prepares the process, then either answers the command line or runs the game.
int main(int argc, char* argv[])
{
    toolkit::handLargeBuffersBackToTheSystem();
    connectStdoutToParentConsole();
    auto game = std::make_unique<MyApp>();
    // Tests for a value, so exit code 0 ends here too.
    if (const std::optional<int> exitCode = handleCommandLine(argc, argv, game->build().title))
        return *exitCode;
    return toolkit::runApp(argc, argv, std::move(game));
}
