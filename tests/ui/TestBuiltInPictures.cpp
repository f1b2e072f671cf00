// Pictures come from inside the program, so a copy installed or moved
// anywhere looks exactly like the one in the build folder.
#include <QTest>
#include <QXmlStreamReader>

#include "support/TestRegistry.h"
#include "ui/AppIcon.h"
#include "ui/NCForm.h"
#include "ui/Pictures.h"

class TestBuiltInPictures : public QObject {
  Q_OBJECT

 private slots:
  // No imgs folder beside this test program: the frame still finds every strip.
  void captionButtonsNeedNoFilesBesideTheProgram() {
    TNCForm::SetImagesFolder(QString());
    for (auto glyph : {Pictures::cgClose, Pictures::cgMinimize, Pictures::cgMaximize}) {
      const QImage loaded(TNCForm::ImagesFolder() + QLatin1Char('/') +
                          Pictures::CaptionButtonFileName(glyph));
      QVERIFY2(!loaded.isNull(), qPrintable(Pictures::CaptionButtonFileName(glyph)));
      QCOMPARE(loaded.convertToFormat(QImage::Format_RGB32),
               Pictures::CaptionButtonStrip(glyph).convertToFormat(QImage::Format_RGB32));
    }
  }

  // Every size the desktop asks for, drawn for that size (not scaled from
  // another), transparent around the rounded square.
  void iconHasEverySize() {
    const QIcon icon = AppIcon();
    for (int size : AppIconSizes) {
      const QImage image = icon.pixmap(QSize(size, size)).toImage();
      QCOMPARE(image.size(), QSize(size, size));
      QCOMPARE(image, AppIconImage(size).convertToFormat(image.format()));
      QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
      QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
    }
  }

  void scalableIconIsWellFormedSvg() {
    QXmlStreamReader svg(AppIconSvg());
    QVERIFY(svg.readNextStartElement());
    QCOMPARE(svg.name(), QLatin1String("svg"));
    QCOMPARE(svg.attributes().value(QLatin1String("viewBox")), QLatin1String("0 0 256 256"));
    int shapes = 0;
    while (!svg.atEnd()) {
      if (svg.readNext() == QXmlStreamReader::StartElement &&
          (svg.name() == QLatin1String("rect") || svg.name() == QLatin1String("polygon")))
        ++shapes;
    }
    QVERIFY2(!svg.hasError(), qPrintable(svg.errorString()));
    QCOMPARE(shapes, 3);  // the square, the arrow, the bar
  }
};

PLENDO_TEST(TestBuiltInPictures)
#include "TestBuiltInPictures.moc"
