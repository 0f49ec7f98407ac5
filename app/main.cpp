#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Quillabee"));
    window.resize(420, 780);
    window.show();
    return QApplication::exec();
}
