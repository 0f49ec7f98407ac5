#include "console.h"

#include <iostream>

namespace {

std::ostream* console = &std::cout;

} // namespace

void writeSuccessLine()
{
    *console << "Success" << std::endl;
}

std::ostream* setConsoleStream(std::ostream* stream)
{
    std::ostream* previous = console;
    console = stream ? stream : &std::cout;
    return previous;
}
