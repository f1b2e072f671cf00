#pragma once
#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QRegion>
#include <QStaticText>
#include <QTimer>
#include <QVector>
#include <array>
#include <functional>

#include "ui/GradientPanel.h"
#include "upload/UploadQueue.h"

// The list in the middle of the main window: one 50-pixel row per upload
// entry, every pixel drawn here. It reports what the user does through the
// callbacks and never changes the queue itself, except that Space re-queues
// stopped and failed entries.
class TiXCustomTree : public QAbstractScrollArea {
  Q_OBJECT
 public:
  static constexpr int RowHeight = 50;
  static constexpr int ButtonSize = 17;
  static constexpr int StripeWidth = 25;
  static constexpr int HintShowMs = 1000;
  static constexpr int HintAgainMs = 1300;
  static constexpr int FrameMs = 16;

  explicit TiXCustomTree(TUploadQueue* queue, QWidget* parent = nullptr);

  TUploadQueue* Queue() const { return FQueue; }

  // Pictures handed in by the main window. Action pictures: six images each
  // (normal on a selected, even, odd row; then the same three hot). They may
  // carry a device pixel ratio: rows and hit areas are laid out in logical
  // pixels, so every picture is drawn at its logical size.
  void SetActionPictures(EntryAction action, const QVector<QImage>& images);
  // Twelve file icons: image = 3 x group + background variant.
  void SetFilePictures(const QVector<QImage>& images);
  void SetProgressPicture(const QImage& stripe);

  void RepaintList();
  void RepaintEntry(int index);
  void ProgressTick(int offset);
  void RefreshActionHover();

  struct THit {
    int Row = -1;
    int Slot = -1;
  };
  THit HitTestAction(int x, int y) const;
  EntryAction ActionForSlot(int index, int slot) const;
  static QString ActionCaption(EntryAction action);

  void BeginUpdate();
  void EndUpdate();

  int AnimationOffset() const { return FAnimationOffset; }
  int VisibleRowCount() const { return FVisibleRowCount; }
  int TopIndex() const;
  void SetTopIndex(int index);
  int RowAt(int y) const;  // entry index under a client y, -1 for none
  QRect RowRect(int index) const;
  int FocusIndex() const { return FFocusIndex; }
  void ScrollIntoView(int index);
  int HotRow() const { return FHotRow; }
  int HotSlot() const { return FHotSlot; }
  // The hint for a client point: the action's caption over a button that
  // offers one, otherwise the row's full path; empty off the rows.
  QString HintAt(const QPoint& pos);

  // Composes the whole client area into an image (also what a paint copies).
  void PaintClient(QPainter& painter, const QRect& clip);
  // Point size of the empty list's two lines: 30, or shrunk by the smaller of
  // the width and height ratios when the client is too small for them.
  static int DropLinePointSize(const QSize& client);
  // The state line of a row.
  static QString StateLineText(const TIXTreeItem& entry);

  std::function<void(TiXCustomTree* sender, int index, EntryAction action)> OnAction;
  std::function<void(TiXCustomTree* sender)> OnItemsRemoved;
  std::function<void(TiXCustomTree* sender)> OnAddFiles;
  // Space asks the main window to start the next upload (a posted event there).
  std::function<void()> PostStartNextUpload;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  // A row's two text lines as last laid out: reused until the text or the
  // room for it changes, so a repaint does not lay the row out again.
  struct TRowText {
    QString Name;
    int NameWidth = -1;
    QStaticText NameShown;
    QString State;
    int StateWidth = -1;
    QStaticText StateShown;
  };
  // Draws text on one line at rect's top left, cut with an ellipsis to its
  // width; the layout is kept in `shown` while text and width stay.
  void DrawCachedLine(QPainter& p, const QRect& rect, const QString& text, QString& source, int& width,
                      QStaticText& shown);
  void PruneRowTexts();
  // Repaint requests: the first one after a quiet frame is passed on at
  // once, later ones are gathered and passed on together a frame after the
  // last paint.
  void RequestPaint(const QRect& area);
  void FlushPaint();
  // Shows the hint for the last pointer position, as Qt's hint request does.
  bool ShowHint(const QPoint& globalPos);

  void PaintRow(QPainter& p, const QRect& rect, const TIXTreeItem& entry, int index, bool selected);
  void PaintEmpty(QPainter& p);
  void PaintProgress(QPainter& p, const QRect& rect, const TIXTreeItem& entry);
  void UpdateScrollRange();
  bool IsVisibleRow(int index) const;
  bool IsUpdating() const;
  void SelectOnly(int index);
  void SelectRange(int from, int to);
  void MoveFocus(int index, Qt::KeyboardModifiers modifiers);
  void DragTo(const QPoint& pos);

  TUploadQueue* FQueue;
  std::array<QVector<QImage>, 4> FActionPictures;
  QVector<QImage> FFilePictures;
  // Holds the progress stripe and tiles it, as every tiled picture is painted.
  TPicturePanel FProgressPanel;
  QFont FNameFont;
  QFont FStateFont;

  int FHotRow = -1;
  int FHotSlot = -1;
  bool FPressed = false;
  int FPressedRow = -1;
  int FPressedSlot = -1;
  QPoint FLastPos{-1, -1};
  int FAnimationOffset = 0;
  int FVisibleRowCount = 1;
  int FUpdating = 0;
  int FFocusIndex = -1;
  int FAnchorIndex = -1;
  QHash<const TIXTreeItem*, TRowText> FRowTexts;
  // While the pointer rests over a row the hint comes back: shown for a
  // second, asked for again 1.3 s after it appeared.
  QTimer FHintAgain;
  QTimer FFrameTimer;
  QRegion FPaintPending;
  QElapsedTimer FLastPaint;
};
