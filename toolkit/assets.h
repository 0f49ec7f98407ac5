// SPDX-License-Identifier: MIT

#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>

namespace toolkit {

// The pictures that ship inside the program, by asset key (the path under
// the assets root, e.g. "assets/images/logo.png").
namespace Assets {

// Every picture is decoded once and shared: copies of the result share the
// same pixel data.
QPixmap picture(const QString& key);

// Starts decoding these pictures on worker threads, so that the page that
// needs them first finds them ready instead of decoding them in turn.
void preload(const QStringList& keys);

// Registers every font under assets/fonts and makes `family` resolve to the
// family those files hold. Returns that family, or an empty string when no
// font could be loaded.
QString registerFonts(const QString& family);

} // namespace Assets

} // namespace toolkit
