// SPDX-License-Identifier: MIT
// A file for a target that exists to compile qt.h for others: a target
// needs a file of its own for that.
