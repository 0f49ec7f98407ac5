// SPDX-License-Identifier: MIT

#include "toolkit/large_buffers.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace toolkit {

void handLargeBuffersBackToTheSystem()
{
#ifdef __GLIBC__
    // Setting the threshold explicitly also turns off glibc's dynamic adjustment of it.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

} // namespace toolkit
