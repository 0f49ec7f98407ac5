// SPDX-License-Identifier: MIT

#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

namespace toolkit {

// The pictures and fonts that ship inside the program, by asset key (the path
// under the assets root, e.g. "assets/images/logo.png").
namespace Assets {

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
// pixmap when the key names none): the one QPixmapCache keeps, or one decoded
// now from sourceFor() and scaled. PNG only; what a decode makes on the way
// is let go at once. QPixmapCache keeps the pictures used last within a
// budget of bytes, and the one used last whatever its size, so that going
// back to a page, or opening another with the same background, does not
// decode them again; what it lets go lives on while a page holds it.
QPixmap picture(const QString& key, QSize devicePixels, qreal ratio);

// The bytes of pixels QPixmapCache keeps for these pictures.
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
