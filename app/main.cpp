#include "console.h"
#include "my_app.h"

int main(int argc, char* argv[])
{
    connectStdoutToParentConsole();
    return runApp(argc, argv, std::make_unique<MyApp>());
}
