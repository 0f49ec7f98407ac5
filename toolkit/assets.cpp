#include "assets.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QHash>

namespace {

QString resourcePath(const QString& key)
{
    return QStringLiteral(":/") + key;
}

} // namespace

QPixmap Assets::picture(const QString& key)
{
    static QHash<QString, QPixmap> cache;
    const auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    QPixmap loaded(resourcePath(key));
    cache.insert(key, loaded);
    return loaded;
}

bool Assets::exists(const QString& key)
{
    return QFile::exists(resourcePath(key));
}

QString Assets::registerFonts(const QString& family)
{
    QString shipped;
    const QDir fonts(QStringLiteral(":/assets/fonts"));
    for (const QString& file :
         fonts.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")})) {
        const int id = QFontDatabase::addApplicationFont(fonts.filePath(file));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty())
            shipped = families.first();
    }
    if (!shipped.isEmpty() && shipped != family)
        QFont::insertSubstitution(family, shipped);
    return shipped;
}
