#include "page.h"

QWidget* Page::build(const BuildContext&) const
{
    return nullptr;
}
