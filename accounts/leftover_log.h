// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

namespace accounts {

// What SQLite would do with a journal or write-ahead log left beside a
// database file the next time it opens it, and whether that is safe.
//
// SQLite plays such a log into whatever file carries the database's name: a
// backup put back beside the log of the file it replaced would be rewritten
// with that file's pages, or cut short, and its accounts lost. Nothing in
// SQLite's formats ties a log to its file, so the store does: every file it
// makes carries a random application id, and a rollback journal belongs to
// the file only when its copy of the first page has that file's id and the
// change counter the file has, or one less. A file made by an older version
// gets its id in a commit of its own, whose journal holds page 1 alone, as
// the file's page 1 is but for what giving the id changes. A journal whose
// playback would change nothing is harmless whatever it belongs to. A
// write-ahead log with a committed frame in it can only be one left by an
// older version of the game, and cannot be matched at all.
//
// The journal is read as SQLite's pager would play it: the same limits on
// page and sector sizes, the same records skipped or stopped at, every copy
// of page 1; and never more than a page of it in memory at once.
namespace LeftoverLog {

enum class Verdict {
    None,      // no journal or log that SQLite would play
    Harmless,  // one whose playback leaves every page as it is
    Matches,   // one made for this very file
    Unmatched, // one that may be another file's: refuse, touch nothing
};

Verdict check(const QString& databasePath);

} // namespace LeftoverLog

} // namespace accounts
