// SPDX-License-Identifier: MIT

// The yardsticks of bench_startup, built with the same Qt and nothing else:
// a bare window of the game's size (--bare); the same window with one label
// and one line edit (--text), which is what any window with text pays for
// fonts and shaping; and that window over the login page's background, one
// PNG decoded at the size shown (--picture), which is what a window showing
// that one picture pays on top.

#include <QApplication>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>

#include <cstring>
#include <memory>

namespace {

class PictureWindow : public QWidget
{
protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_picture.isNull()) {
            QImageReader reader(QStringLiteral(":/Background@480x853.png"), "png");
            const QImage image = reader.read();
            if (image.isNull()) // a yardstick without its picture would measure nothing
                qFatal("bench_startup_anchor: %s", qPrintable(reader.errorString()));
            m_picture = QPixmap::fromImage(image);
        }
        // Centred, so that it covers the window as the game's background does.
        QPainter(this).drawPixmap((width() - m_picture.width()) / 2,
                                  (height() - m_picture.height()) / 2, m_picture);
    }

private:
    QPixmap m_picture;
};

} // namespace

int main(int argc, char* argv[])
{
    const char* mode = argc > 1 ? argv[1] : "--bare";
    const bool withPicture = std::strcmp(mode, "--picture") == 0;
    const bool withText = withPicture || std::strcmp(mode, "--text") == 0;
    QApplication application(argc, argv);
    const std::unique_ptr<QWidget> window =
        withPicture ? std::make_unique<PictureWindow>() : std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Anchor"));
    window->resize(480, 820);
    if (withText) {
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(new QLabel(QStringLiteral("Log in to look after your fox")));
        layout->addWidget(new QLineEdit);
        layout->addStretch();
    }
    window->show();
    return QApplication::exec();
}
