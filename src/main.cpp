#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Orvatek");
    QApplication::setApplicationName("Nimbara");
    QApplication::setApplicationVersion(NIMBARA_VERSION);
    QMainWindow window;
    window.setWindowTitle("Nimbara");
    window.setCentralWidget(new QLabel("Nimbara"));
    window.resize(1100, 720);
    window.show();
    return app.exec();
}
