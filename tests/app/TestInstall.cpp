// The installed desktop entry and the running program must agree, or the
// desktop shows the window without its entry (no icon, no name, a second
// launcher in the dock).
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QTest>

#include "app/PlendoApplication.h"
#include "support/TestRegistry.h"
#include "ui/AppIcon.h"

namespace {

// The keys of a desktop entry's main group (the format is not Qt's INI: ";"
// separates list items there).
QMap<QString, QString> ReadEntry(const QString& path) {
  QMap<QString, QString> keys;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return keys;
  bool inMain = false;
  for (const QByteArray& raw : file.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      inMain = line == QLatin1String("[Desktop Entry]");
    } else if (inMain && line.contains(QLatin1Char('=')) && !line.startsWith(QLatin1Char('#'))) {
      keys.insert(line.section(QLatin1Char('='), 0, 0).trimmed(),
                  line.section(QLatin1Char('='), 1).trimmed());
    }
  }
  return keys;
}

}  // namespace

class TestInstall : public QObject {
  Q_OBJECT

  QString FSavedName;

 private slots:
  void initTestCase() {
    FSavedName = QCoreApplication::applicationName();
    SetUpApplication();
  }
  void cleanupTestCase() {
    QCoreApplication::setApplicationName(FSavedName);
    QApplication::setQuitOnLastWindowClosed(true);
  }

  void desktopEntryMatchesTheProgram() {
    const QString path = QStringLiteral(PLENDO_SOURCE_DIR "/dist/") + QGuiApplication::desktopFileName() +
                         QStringLiteral(".desktop");
    QVERIFY2(QFile::exists(path), qPrintable(path));
    const QMap<QString, QString> entry = ReadEntry(path);
    QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("plendo %F"));
    QCOMPARE(entry.value(QStringLiteral("Name")), QStringLiteral("Plendo!"));
    QCOMPARE(entry.value(QStringLiteral("Icon")), QGuiApplication::desktopFileName());
    // Qt names the X11 window class after the application.
    QCOMPARE(entry.value(QStringLiteral("StartupWMClass")), QCoreApplication::applicationName());
    const QStringList categories = entry.value(QStringLiteral("Categories")).split(QLatin1Char(';'));
    QVERIFY(categories.contains(QStringLiteral("Network")));
    QVERIFY(categories.contains(QStringLiteral("FileTransfer")));
  }

  void windowIconHasEverySize() {
    const QList<QSize> sizes = QGuiApplication::windowIcon().availableSizes();
    for (int size : AppIconSizes)
      QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
  }
};

PLENDO_TEST(TestInstall)
#include "TestInstall.moc"
