// SPDX-License-Identifier: MIT

#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

namespace toolkit {

// The pictures and fonts that ship inside the program, by asset key (the path
// under the assets root, e.g. "assets/images/logo.png").
namespace Assets {

// A shipped picture decoded at one size, shared by everything that shows it
// at that size. It lives while anything holds it; the cache keeps the few
// used last as well (a budget of bytes), so that going back to a page does
// not decode its pictures again, and lets the rest go.
using Picture = std::shared_ptr<const QPixmap>;

// The size the picture was drawn at, read from the file's header alone.
QSize naturalSize(const QString& key);

// A picture may come with copies drawn at other sizes, named
// "<name>@<width>x<height>.png" beside it. The file a picture at
// `devicePixels` is made from: the smallest at least that large both ways,
// or else the largest.
QString sourceFor(const QString& key, QSize devicePixels);

// Starts decoding, on a worker thread, the file the picture at
// `devicePixels` will be made from, before anything asks for it; the first
// picture() made from that file takes it over.
void decodeEarly(const QString& key, QSize devicePixels);

// The picture at `devicePixels`, for a device pixel ratio of `ratio` (a null
// pixmap when the key names none): the one already shared or kept, or one decoded
// now from sourceFor() and scaled. PNG only; what a decode makes on the way
// is let go at once.
Picture picture(const QString& key, QSize devicePixels, qreal ratio);

// The bytes of pixels the cache holds: pictures shown and kept.
qint64 bytesHeld();

// A window icon that decodes the picture afresh at each size the platform
// asks for, and keeps none of them.
QIcon icon(const QString& key);

// Registers the font files named by `keys` straight from the program's own
// memory, once per process, and makes `family` resolve to the family they
// hold. Returns that family, or an empty string when no font could be loaded.
QString registerFonts(const QStringList& keys, const QString& family);

} // namespace Assets

} // namespace toolkit
