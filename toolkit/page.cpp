// SPDX-License-Identifier: MIT

#include "toolkit/page.h"

namespace toolkit {

QWidget* Page::build(const BuildContext&) const
{
    return nullptr;
}

} // namespace toolkit
