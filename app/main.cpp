#include "my_app.h"

int main(int argc, char* argv[])
{
    return runApp(argc, argv, std::make_unique<MyApp>());
}
