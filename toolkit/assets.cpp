// SPDX-License-Identifier: MIT

#include "toolkit/assets.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QImage>

#include <future>

namespace toolkit {

namespace {

QString resourcePath(const QString& key)
{
    return QStringLiteral(":/") + key;
}

} // namespace

namespace {

QHash<QString, QPixmap>& decoded()
{
    static QHash<QString, QPixmap> pictures;
    return pictures;
}

QHash<QString, std::shared_future<QImage>>& decoding()
{
    static QHash<QString, std::shared_future<QImage>> pictures;
    return pictures;
}

} // namespace

QPixmap Assets::picture(const QString& key)
{
    const auto found = decoded().constFind(key);
    if (found != decoded().constEnd())
        return *found;
    QPixmap loaded;
    if (const auto pending = decoding().find(key); pending != decoding().end()) {
        QImage image = pending->get();
        // Once the future lets go, the pixmap can take the pixels over
        // instead of copying them.
        decoding().erase(pending);
        loaded = QPixmap::fromImage(std::move(image));
    } else {
        loaded = QPixmap(resourcePath(key));
    }
    decoded().insert(key, loaded);
    return loaded;
}

void Assets::preload(const QStringList& keys)
{
    for (const QString& key : keys) {
        if (decoded().contains(key) || decoding().contains(key))
            continue;
        decoding().insert(key, std::async(std::launch::async, [path = resourcePath(key)] {
                                   return QImage(path);
                               }).share());
    }
}

QString Assets::registerFonts(const QString& family)
{
    // Once per process: every window of a process shares the font database.
    static QString shipped = [] {
        QString loaded;
        const QDir fonts(QStringLiteral(":/assets/fonts"));
        for (const QString& file :
             fonts.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")})) {
            const int id = QFontDatabase::addApplicationFont(fonts.filePath(file));
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty())
                loaded = families.first();
        }
        return loaded;
    }();
    if (!shipped.isEmpty() && shipped != family)
        QFont::insertSubstitution(family, shipped);
    return shipped;
}

} // namespace toolkit
