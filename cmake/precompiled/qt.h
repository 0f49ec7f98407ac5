// SPDX-License-Identifier: MIT
// The Qt headers that most of our files include, compiled once for a library
// or a folder of tests instead of once for every file. A part is taken only
// where its module's headers are found, that is where the module is linked.
// A compile may use these only if the macros they test are defined as they
// were here (-Winvalid-pch says when not); so they test none that differ
// between the tests of a folder, such as QT_WIDGETS_LIB, which QTest's own
// header tests, and take the parts of QTest that do not depend on it.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#if __has_include(<QPainter>)
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#endif

#if __has_include(<QWidget>)
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>
#endif

#if __has_include(<QTest>)
#include <QtTest/qbenchmark.h>
#include <QtTest/qtestcase.h>
#include <QtTest/qtestdata.h>
#endif
