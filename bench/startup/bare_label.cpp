// The reference for the start-up benchmark: the least a Qt program does to show a window with
// one label.

#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Mellorin"));
    label.show();
    return QApplication::exec();
}
