#include "command_line.h"
#include "console.h"
#include "my_app.h"

int main(int argc, char* argv[])
{
    connectStdoutToParentConsole();
    if (const std::optional<int> exitCode = handleCommandLine(argc, argv))
        return *exitCode;
    return runApp(argc, argv, std::make_unique<MyApp>());
}
