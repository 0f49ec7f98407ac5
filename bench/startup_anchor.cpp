// SPDX-License-Identifier: MIT

// The yardsticks of bench_startup, built with the same Qt and nothing else:
// a bare window of the game's size (--bare), and the same window with one
// label and one line edit (--text), which is what any window with text pays
// for fonts and shaping.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <cstring>

int main(int argc, char* argv[])
{
    const bool withText = argc > 1 && std::strcmp(argv[1], "--text") == 0;
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Anchor"));
    window.resize(480, 820);
    if (withText) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("Log in to look after your fox")));
        layout->addWidget(new QLineEdit);
        layout->addStretch();
    }
    window.show();
    return QApplication::exec();
}
