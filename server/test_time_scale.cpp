// SPDX-License-Identifier: MIT

#include "server/test_time_scale.h"

namespace server {

double testTimeScale(const QString& text)
{
    bool isNumber = false;
    const double factor = text.toDouble(&isNumber);
    // Written so that NaN, which compares false, is 1 too.
    return isNumber && factor > 0 && factor <= 1 ? factor : 1;
}

} // namespace server
