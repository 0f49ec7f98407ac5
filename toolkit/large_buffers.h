// SPDX-License-Identifier: MIT

#pragma once

namespace toolkit {

// A picture is decoded into a buffer of a megabyte or more that is freed soon
// after. glibc raises its mmap threshold past each such buffer freed, after
// which the next come from the heap and their pages stay with the process:
// 3 MiB more after a tour of every page. This fixes the threshold, so that
// they go back to the system. It sets the allocator for the whole process,
// so only a program's main calls it, before it makes anything.
void handLargeBuffersBackToTheSystem();

} // namespace toolkit
