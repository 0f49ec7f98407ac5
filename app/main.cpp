// SPDX-License-Identifier: MIT

#include "app/console.h"
#include "app/my_app.h"

int main(int argc, char* argv[])
{
    connectStdoutToParentConsole();
    return toolkit::runApp(argc, argv, std::make_unique<MyApp>());
}
