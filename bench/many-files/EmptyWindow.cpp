// Helper of bench/many-files/run: the floor under the program's start. A Qt
// Widgets program that opens a window of the main window's size, paints it
// once and ends; with QT_QPA_PLATFORM=offscreen the same without a display.
#include <QApplication>
#include <QLabel>
#include <QTimer>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel window(QStringLiteral("Plendo!"));
  window.resize(705, 620);
  window.show();
  // Ends after the first paint has been delivered.
  QTimer::singleShot(0, &app, &QApplication::quit);
  return app.exec();
}
