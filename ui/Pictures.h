#pragma once
#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QString>

// Every picture of the program, drawn in code so the whole look is restyled here.
// Needs Qt Gui only (the build's image generator compiles this file on its own).
//
// Each accessor takes a device pixel ratio: the image has (size x dpr) pixels and
// carries that ratio, so QPainter::drawImage places it at its logical size and it
// stays sharp on HiDPI screens. Sizes below are logical pixels. Pixel-exact logic
// (outlines, window shapes, tile offsets) works on the dpr 1 pictures.
namespace Pictures {

// --- Fonts --------------------------------------------------------------------

// "Verdana" when installed, else the nearest metric-compatible face ("DejaVu Sans").
QString UiFontFamily();
// The program's font at a pixel size (the designs give sizes in pixels).
QFont UiFont(int pixelSize, bool bold = false);

// --- Shared colours of the look ------------------------------------------------

// The footer's colour where the bottom buttons sit; the buttons' soft edges blend into it.
QColor FooterFaceColor();
// Row backgrounds of the upload list, indexed by row variant (0 selected, 1 even, 2 odd).
QColor RowColor(int variant);

// --- Skinned frame -------------------------------------------------------------

// Caption band ends and middle: 6 x 22, 7 x 22 (tiled), 7 x 22. The rounded top corners
// are pure white (#FFFFFF) outside the curve; everything inside is never pure white,
// so the window shape built from the non-white pixels gives the rounded ends.
QImage CaptionLeft(qreal dpr = 1);
QImage CaptionMiddle(qreal dpr = 1);
QImage CaptionRight(qreal dpr = 1);

// Caption button strips: 36 x 10, three 12 x 10 images side by side, index = state
// (0 normal, 1 hot, 2 pressed). Magenta #FF00FF is transparent; glyph pixels are
// drawn without anti-aliasing so the colour key stays exact. Always dpr 1 (they are
// shipped as imgs/closeimg.bmp, minimg.bmp, maximg.bmp).
enum TCaptionGlyph { cgClose = 0, cgMinimize = 1, cgMaximize = 2 };
QImage CaptionButtonStrip(TCaptionGlyph glyph);
// The same strip drawn for a screen of the given pixel ratio: 36 x 10 logical,
// transparent where the file has magenta, for HiDPI screens where the files
// would be scaled up.
QImage CaptionButtonStrip(TCaptionGlyph glyph, qreal dpr);
// File name of a strip inside the imgs folder: "closeimg.bmp", "minimg.bmp", "maximg.bmp".
QString CaptionButtonFileName(TCaptionGlyph glyph);

// --- Main window -----------------------------------------------------------------

// Bottom buttons btnAddfile, btnStopAll, btnRestartall: 32 x 32, four looks each,
// indexed like TEzRgnBtn's pictures. Round face on pure white: the white top-left
// pixel is what pmCrop cuts away; no pixel inside the face is pure white.
enum TBottomButton { bbAdd = 0, bbStop = 1, bbRestart = 2 };
enum TButtonLook { blIdle = 0, blHot = 1, blDown = 2, blDisabled = 3 };  // PicIdle, PicUp, PicDown, PicDsbld
QImage BottomButton(TBottomButton button, TButtonLook look, qreal dpr = 1);

// Footer tile of BottomPanel: 6 x 74, a vertical grey gradient with a top edge line;
// tiled horizontally (the panel is 51 high, so only the top rows show).
QImage FooterTile(qreal dpr = 1);

// The program's standard logo for ImageLogo on the dark header: 150 x 44, transparent
// background, light drawing.
QImage StdLogo(qreal dpr = 1);

// --- Upload list (ImageListOpen/Stop/Clear/Retry, ImageListFile, ProgImage) ------

// Action buttons: 17 x 17, six images each, opaque, composed on the row colours:
// index 0, 1, 2 = normal look on a selected, even, odd row; 3, 4, 5 = hot look on the same.
enum TActionButton {
  abOpen = 0,
  abStop = 1,
  abClear = 2,
  abRetry = 3
};  // eaReveal, eaCancel, eaRemove, eaRestart
QImage ActionButton(TActionButton button, int index, qreal dpr = 1);
QList<QImage> ActionButtonImages(TActionButton button, qreal dpr = 1);  // all six, by index

// File icons: 35 x 40, twelve images, opaque, composed on the row colours:
// index = 3 x group + variant; group 0 waiting/sending, 1 completed, 2 problem,
// 3 stopped; variant 0 selected, 1 even, 2 odd row.
QImage FileIcon(int index, qreal dpr = 1);
QList<QImage> FileIconImages(qreal dpr = 1);  // all twelve, by index

// Progress stripe: 25 x 12, diagonal stripes that tile seamlessly left to right.
QImage ProgressStripe(qreal dpr = 1);

// --- Tray -------------------------------------------------------------------------

// Tray pictures: 16 x 16, index 0 idle, 1 uploading, 2 problem. The modern set
// (ImageListTrayXP, used when ModernTray) has soft alpha edges; the classic set
// (ImageListTray2000) is flat with hard edges.
enum TTrayPicture { tpIdle = 0, tpUploading = 1, tpProblem = 2 };
QImage TrayPicture(TTrayPicture picture, bool modern, qreal dpr = 1);
QList<QImage> TrayImages(bool modern, qreal dpr = 1);  // all three, by index

// --- Dialogs -------------------------------------------------------------------

// 70 x 70 pictures on a transparent background: ImgError, ImgWarning and the
// About dialog's picture.
QImage ErrorPicture(qreal dpr = 1);
QImage WarningPicture(qreal dpr = 1);
QImage AboutPicture(qreal dpr = 1);

}  // namespace Pictures
