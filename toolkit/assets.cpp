// SPDX-License-Identifier: MIT

#include "toolkit/assets.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmapCache>
#include <QResource>
#include <QThreadPool>

#include <future>
#include <map>

namespace toolkit {

namespace {

// About four pet pictures, or two hundred icons, at 1x. A background is
// larger, and is kept while it is the picture used last.
constexpr qint64 keptBudgetBytes = 1024 * 1024;

QString resourcePath(const QString& key)
{
    return QStringLiteral(":/") + key;
}

// Named, so that no other image format plugin is ever probed or loaded.
void readAsPng(QImageReader& reader)
{
    reader.setFormat("png");
    reader.setAutoDetectImageFormat(false);
}

QImage decodeWhole(const QString& key)
{
    QImageReader reader(resourcePath(key));
    readAsPng(reader);
    return reader.read();
}

struct EarlyDecode
{
    QString source;
    std::future<QImage> image;
};

// Pictures being decoded whole on a worker thread, before anything asks for them.
std::map<QString, EarlyDecode>& decodingEarly()
{
    static std::map<QString, EarlyDecode> pictures;
    return pictures;
}

// On a thread of Qt's own pool, never on one that Qt does not know: such a
// thread is adopted once it makes a Qt object (the image reader's file), and
// on Windows a watcher thread then waits for it to end. A program that ends
// while the watcher still holds one fails in Qt's own clean-up at exit
// (std::bad_alloc, right after Qt frees its thread storage). The application
// waits for its pool before it goes, and drops then what no page took, so no
// decode outlives it.
std::future<QImage> startDecoding(const QString& source)
{
    auto decoded = std::make_shared<std::promise<QImage>>();
    std::future<QImage> image = decoded->get_future();
    QThreadPool::globalInstance()->start(
        [decoded, source] { decoded->set_value(decodeWhole(source)); });
    static const bool droppedAtExit = [] {
        qAddPostRoutine([] { decodingEarly().clear(); });
        return true;
    }();
    Q_UNUSED(droppedAtExit);
    return image;
}

// Decoded whole, then scaled: three times faster than Qt's scaling while it
// reads (14 ms against 5 for a 720 x 1280 background), at the price of the
// source's full-size copy for that moment.
QImage decode(const QString& key, QSize devicePixels, qreal ratio)
{
    const QString source = Assets::sourceFor(key, devicePixels);
    QImage image;
    if (auto early = decodingEarly().find(key); early != decodingEarly().end()) {
        if (early->second.source == source)
            image = early->second.image.get();
        decodingEarly().erase(early);
    }
    if (image.isNull())
        image = decodeWhole(source);
    if (devicePixels.isValid() && devicePixels != image.size())
        image = image.scaled(devicePixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(ratio);
    return image;
}

qint64 bytesOf(const QPixmap& pixmap)
{
    return qint64(pixmap.width()) * pixmap.height() * pixmap.depth() / 8;
}

// One file a picture can be made from: the picture itself or a copy of it.
struct PictureFile
{
    QString key;
    QSize size;
};

struct CacheKey
{
    QString asset;
    QSize devicePixels;
    qreal ratio;

    friend bool operator==(const CacheKey&, const CacheKey&) = default;
};

size_t qHash(const CacheKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.asset, key.devicePixels.width(), key.devicePixels.height(),
                      key.ratio);
}

// What is known of each shipped picture without decoding it, and the
// handles of its decoded copies in QPixmapCache, which tell without touching
// the cache's order whether it still keeps them.
struct PictureIndex
{
    QHash<QString, QSize> naturalSizes;
    // Each picture's files, the original first.
    QHash<QString, QList<PictureFile>> files;
    QHash<CacheKey, QPixmapCache::Key> cached;
};

PictureIndex& pictureIndex()
{
    static PictureIndex pictures;
    return pictures;
}

// QPixmapCache keeps the pictures used last within the budget, and the one
// used last whatever its size: the page showing it holds it anyway.
void keepWithin(const QPixmap& usedLast)
{
    const qint64 bytes = std::max(keptBudgetBytes, bytesOf(usedLast));
    QPixmapCache::setCacheLimit(int((bytes + 1023) / 1024));
}

} // namespace

QSize Assets::naturalSize(const QString& key)
{
    auto found = pictureIndex().naturalSizes.constFind(key);
    if (found == pictureIndex().naturalSizes.constEnd()) {
        QImageReader reader(resourcePath(key));
        readAsPng(reader);
        found = pictureIndex().naturalSizes.insert(key, reader.size());
    }
    return *found;
}

namespace {

// The files a picture can be made from, the original first: the copies are
// "<name>@<width>x<height>.png" beside it. Listed with no name filter, which
// needs no regular expression engine.
QList<PictureFile> filesOf(const QString& key)
{
    QList<PictureFile> files{{key, Assets::naturalSize(key)}};
    const QLatin1String png(".png");
    if (!key.endsWith(png))
        return files;
    const qsizetype slash = key.lastIndexOf(QLatin1Char('/'));
    const QString folder = key.first(slash + 1);
    const QString prefix = key.sliced(slash + 1).chopped(png.size()) + QLatin1Char('@');
    QDirIterator entries(resourcePath(folder), QDir::Files);
    while (entries.hasNext()) {
        const QString name = entries.nextFileInfo().fileName();
        if (!name.startsWith(prefix) || !name.endsWith(png))
            continue;
        const QStringView size = QStringView(name).sliced(prefix.size()).chopped(png.size());
        const qsizetype x = size.indexOf(QLatin1Char('x'));
        bool wide = false;
        bool high = false;
        const QSize pixels(size.first(std::max<qsizetype>(x, 0)).toInt(&wide),
                           size.sliced(x + 1).toInt(&high));
        if (wide && high && !pixels.isEmpty())
            files.append({folder + name, pixels});
    }
    return files;
}

} // namespace

QString Assets::sourceFor(const QString& key, QSize devicePixels)
{
    auto found = pictureIndex().files.constFind(key);
    if (found == pictureIndex().files.constEnd())
        found = pictureIndex().files.insert(key, filesOf(key));
    const auto area = [](QSize size) {
        return qint64(size.width()) * size.height();
    };
    const PictureFile* best = nullptr;
    const PictureFile* largest = nullptr;
    for (const PictureFile& file : *found) {
        if (!largest || area(file.size) > area(largest->size))
            largest = &file;
        const bool covers = file.size.width() >= devicePixels.width() &&
                            file.size.height() >= devicePixels.height();
        if (covers && (!best || area(file.size) < area(best->size)))
            best = &file;
    }
    return (best ? best : largest)->key;
}

void Assets::decodeEarly(const QString& key, QSize devicePixels)
{
    if (!decodingEarly().contains(key)) {
        const QString source = sourceFor(key, devicePixels);
        decodingEarly().emplace(key, EarlyDecode{source, startDecoding(source)});
    }
}

QPixmap Assets::picture(const QString& key, QSize devicePixels, qreal ratio)
{
    QPixmapCache::Key& entry = pictureIndex().cached[CacheKey{key, devicePixels, ratio}];
    QPixmap picture;
    if (QPixmapCache::find(entry, &picture)) {
        keepWithin(picture);
        return picture;
    }
    picture = QPixmap::fromImage(decode(key, devicePixels, ratio));
    keepWithin(picture);
    entry = QPixmapCache::insert(picture);
    erase_if(pictureIndex().cached, [](const auto& cached) { return !cached->isValid(); });
    return picture;
}

qint64 Assets::bytesHeld()
{
    qint64 bytes = 0;
    QPixmap kept;
    for (const QPixmapCache::Key& entry : std::as_const(pictureIndex().cached))
        if (QPixmapCache::find(entry, &kept))
            bytes += bytesOf(kept);
    return bytes;
}

namespace {

class PictureIconEngine : public QIconEngine
{
public:
    explicit PictureIconEngine(const QString& key) : m_asset(key) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        const qreal ratio = painter->device()->devicePixelRatio();
        const QImage image = decode(m_asset, rect.size() * ratio, ratio);
        painter->drawImage(rect.topLeft(), image);
    }

    // QIcon asks in device pixels, and sets the ratio itself.
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        return QPixmap::fromImage(decode(m_asset, size, 1.0));
    }

    QIconEngine* clone() const override { return new PictureIconEngine(m_asset); }
    QString key() const override { return QStringLiteral("toolkit.picture"); }

private:
    QString m_asset;
};

} // namespace

QIcon Assets::icon(const QString& key)
{
    return QIcon(new PictureIconEngine(key));
}

QString Assets::registerFonts(const QStringList& keys, const QString& family)
{
    // Once per process: every window of a process shares the font database.
    static const QString shipped = [&keys] {
        QString loaded;
        for (const QString& key : keys) {
            // Stored uncompressed, so Qt and FreeType read the program's own
            // copy in place instead of each holding one of their own.
            const QResource resource(resourcePath(key));
            const QByteArray bytes =
                resource.compressionAlgorithm() == QResource::NoCompression
                    ? QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()),
                                              resource.size())
                    : resource.uncompressedData();
            const int id = QFontDatabase::addApplicationFontFromData(bytes);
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
