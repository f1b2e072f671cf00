/*
 * Draws and drives the upload list as a scroll area whose vertical scroll bar counts rows of fixed
 * height RowHeight. Each queue entry is painted with its file icon, name, state line, progress bar
 * and up to three action pictures. Entries and selection come from TUploadQueue, and its Changed
 * and EntryChanged signals trigger repaints. RequestPaint merges repaints into one region and
 * FlushPaint sends it at most once per FrameMs, and nothing repaints while a BeginUpdate/EndUpdate
 * batch is open. Mouse and key handlers edit the queue's selection and report commands through the
 * OnAction, OnAddFiles, OnItemsRemoved and PostStartNextUpload callbacks. FHotRow/FHotSlot track
 * the hovered action button for drawing and hints.
 */
#include "ui/ixCustomTree.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include "ui/Accessibility.h"
#include "ui/Pictures.h"
#include "upload/TransferText.h"

namespace {

// Left edges of the three action slots, measured from the row's right edge; slot 2 is nearest the
// edge. Painting and hit testing both use R - SlotOffsets[slot].
constexpr int SlotOffsets[3] = {88, 60, 32};
// The action pictures' top, from the row's top; they are hit where they are drawn.
constexpr int ButtonTop = 17;

// Indexed by RowVariant: 0 selected, 1 even row, 2 odd row.
const QColor RowColors[3] = {QColor(0xCC, 0xDD, 0xF4), QColor(0xF0, 0xF3, 0xF5), QColor(0xFF, 0xFF, 0xFF)};

// The file icon group for a state; any state not listed, such as queued or uploading, uses group
// 0.
int IconGroup(UploadState state) {
  switch (state) {
    case usCompleted:
      return 1;
    case usProblem:
      return 2;
    case usStopped:
      return 3;
    default:
      return 0;
  }
}

// Stripes go by the absolute entry index, so each row keeps its shade while scrolling; unselected
// index 4 gives variant 1.
int RowVariant(int index, bool selected) {
  return selected ? 0 : (index % 2 == 0 ? 1 : 2);
}

QFont ListFont(int points) {
  QFont font(Pictures::UiFontFamily());
  font.setPointSize(points);
  return font;
}

}  // namespace

TiXCustomTree::TiXCustomTree(TUploadQueue* queue, QWidget* parent)
    : QAbstractScrollArea(parent), FQueue(queue), FNameFont(ListFont(8)), FStateFont(ListFont(7)) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  InstallAccessibility();
  // Rows always span the viewport width, so there is nothing to scroll sideways.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setMouseTracking(true);
  // Every pixel is painted here; keeping the last picture while updating
  // avoids flashes of the background.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAutoFillBackground(false);
  // A single step of 1 makes the scroll value equal to the index of the top row, which TopIndex
  // relies on.
  verticalScrollBar()->setSingleStep(1);
  FFrameTimer.setSingleShot(true);
  connect(&FFrameTimer, &QTimer::timeout, this, &TiXCustomTree::FlushPaint);
  FHintAgain.setSingleShot(true);
  FHintAgain.setInterval(HintAgainMs);
  // Stopped when the pointer leaves the list, so it only runs while the
  // pointer is over it.
  connect(&FHintAgain, &QTimer::timeout, this, [this] { ShowHint(viewport()->mapToGlobal(FLastPos)); });
  // When entries are added or removed, cached texts of gone entries are dropped and focus is
  // clamped to the last entry (-1 when the list is empty). A hover on a row that no longer exists
  // is cleared before the range and picture are updated.
  connect(FQueue, &TUploadQueue::Changed, this, [this] {
    PruneRowTexts();
    if (FFocusIndex >= FQueue->EntryCount()) FFocusIndex = FQueue->EntryCount() - 1;
    if (FHotRow >= FQueue->EntryCount()) {
      FHotRow = -1;
      FHotSlot = -1;
    }
    UpdateScrollRange();
    RepaintList();
  });
  // A row shows its entry's state and progress as the queue announces them.
  connect(FQueue, &TUploadQueue::EntryChanged, this, [this] { RepaintList(); });
}

void TiXCustomTree::SetActionPictures(EntryAction action, const QVector<QImage>& images) {
  // Only actions below eaNone index FActionPictures; other values are ignored.
  if (action < eaNone) FActionPictures[action] = images;
}

void TiXCustomTree::SetFilePictures(const QVector<QImage>& images) {
  FFilePictures = images;
}

void TiXCustomTree::SetProgressPicture(const QImage& stripe) {
  FProgressPanel.SetPicture(stripe);
}

bool TiXCustomTree::IsUpdating() const {
  // An update batch opened on the queue directly also blocks painting here.
  return FUpdating > 0 || FQueue->IsUpdating();
}

void TiXCustomTree::BeginUpdate() {
  ++FUpdating;
  FQueue->BeginUpdate();
}

void TiXCustomTree::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored and not passed on, so the queue's own
  // count stays paired.
  if (FUpdating == 0) return;
  --FUpdating;
  FQueue->EndUpdate();
}

int TiXCustomTree::TopIndex() const {
  return verticalScrollBar()->value();
}

void TiXCustomTree::SetTopIndex(int index) {
  verticalScrollBar()->setValue(index);
}

int TiXCustomTree::RowAt(int y) const {
  if (y < 0) return -1;
  // The row under a viewport y is top index + y / RowHeight; -1 above the viewport or below the
  // last entry.
  const int index = TopIndex() + y / RowHeight;
  return index < FQueue->EntryCount() ? index : -1;
}

QRect TiXCustomTree::RowRect(int index) const {
  return QRect(0, (index - TopIndex()) * RowHeight, viewport()->width(), RowHeight);
}

bool TiXCustomTree::IsVisibleRow(int index) const {
  const int top = TopIndex();
  // Allows top + FVisibleRowCount, one row beyond the last partly visible row.
  return index >= 0 && index < FQueue->EntryCount() && index >= top && index <= top + FVisibleRowCount;
}

void TiXCustomTree::ScrollIntoView(int index) {
  if (index < 0 || index >= FQueue->EntryCount()) return;
  // Only wholly visible rows count, at least one. Scrolling down places the index on the last full
  // row.
  const int fullRows = qMax(1, viewport()->height() / RowHeight);
  if (index < TopIndex()) {
    SetTopIndex(index);
  } else if (index >= TopIndex() + fullRows) {
    SetTopIndex(index - fullRows + 1);
  }
}

void TiXCustomTree::UpdateScrollRange() {
  const int fullRows = qMax(1, viewport()->height() / RowHeight);
  verticalScrollBar()->setPageStep(fullRows);
  // The maximum top index leaves the last entry at the bottom. For example, 10 entries with 4 full
  // rows give a range of 0 to 6, and the range is 0 when all entries fit.
  verticalScrollBar()->setRange(0, qMax(0, FQueue->EntryCount() - fullRows));
}

void TiXCustomTree::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // The + 1 counts the partial row at the bottom.
  FVisibleRowCount = viewport()->height() / RowHeight + 1;
  UpdateScrollRange();
  RepaintList();
}

// The pixel deltas are ignored because row positions are computed from TopIndex, so the whole list
// is repainted.
void TiXCustomTree::scrollContentsBy(int, int) {
  RepaintList();
}

// ---------------------------------------------------------------- painting

void TiXCustomTree::RepaintList() {
  if (IsUpdating()) return;
  RequestPaint(viewport()->rect());
}

void TiXCustomTree::RepaintEntry(int index) {
  if (IsUpdating() || !IsVisibleRow(index)) return;
  RequestPaint(RowRect(index));
}

void TiXCustomTree::RequestPaint(const QRect& area) {
  // At most one paint per frame: during a fast batch the scheduler asks for
  // repaints several times per file, far more often than anyone can see.
  FPaintPending += area;
  // While a flush is already scheduled, the new area only joins the pending region.
  if (FFrameTimer.isActive()) return;
  // Before the first paint, a flush is treated as due immediately.
  const qint64 since = FLastPaint.isValid() ? FLastPaint.elapsed() : FrameMs;
  if (since >= FrameMs) {
    FlushPaint();
  } else {
    // Otherwise the rest of the frame is waited out; after a paint 5 ms ago, the timer fires
    // FrameMs - 5 ms later.
    FFrameTimer.start(int(FrameMs - since));
  }
}

void TiXCustomTree::FlushPaint() {
  if (FPaintPending.isEmpty()) return;
  viewport()->update(FPaintPending);
  FPaintPending = QRegion();
}

void TiXCustomTree::paintEvent(QPaintEvent* event) {
  // Qt composes the viewport in its back buffer and copies it in one go, so
  // painting on every pointer move does not flicker.
  if (IsUpdating()) return;
  // Records the paint time that RequestPaint's throttle measures against.
  FLastPaint.start();
  QPainter painter(viewport());
  PaintClient(painter, event->rect());
}

void TiXCustomTree::PaintClient(QPainter& p, const QRect& clip) {
  if (FQueue->EntryCount() == 0) {
    PaintEmpty(p);
    return;
  }
  // The clip is cleared to white first, so space below the last row shows white.
  p.fillRect(clip, Qt::white);
  const int top = TopIndex();
  // Draws at most FVisibleRowCount rows from the top and skips rows outside the clip.
  for (int index = top; index < FQueue->EntryCount() && index - top < FVisibleRowCount; ++index) {
    const QRect rect = RowRect(index);
    if (!rect.intersects(clip)) continue;
    PaintRow(p, rect, FQueue->GetEntry(index), index, FQueue->IsSelected(index));
  }
}

// Scales the 30-point size down so "Drop files or" fits the width with 20 pixels to spare and both
// lines fit the height with 50 to spare. The smaller ratio wins; a 300-pixel line in a 160-pixel
// client gives 160 / 320 * 30 = 15.
int TiXCustomTree::DropLinePointSize(const QSize& client) {
  const QFontMetrics metrics(ListFont(30));
  const int w1 = metrics.horizontalAdvance(QStringLiteral("Drop files or"));
  const int h1 = metrics.height();
  const int h2 = metrics.height();
  int s1 = 30;
  int s2 = 30;
  if (client.width() < w1 + 20) s1 = int(double(client.width()) / (w1 + 20) * 30);
  if (client.height() < h1 + h2 + 50) s2 = int(double(client.height()) / (h1 + h2 + 50) * 30);
  return qMin(s1, s2);
}

void TiXCustomTree::PaintEmpty(QPainter& p) {
  const QRect client = viewport()->rect();
  p.fillRect(client, QColor(0xF5, 0xF5, 0xF5));
  const QString first = QStringLiteral("Drop files or");
  const QString second = QStringLiteral("folders here");
  // qMax keeps the point size at least 1 in a very small viewport.
  const QFont font = ListFont(qMax(1, DropLinePointSize(client.size())));
  const QFontMetrics metrics(font);
  const int h1 = metrics.height();
  const int h2 = metrics.height();
  p.setFont(font);
  p.setPen(QColor(0xBB, 0xBB, 0xBB));
  // The two lines are centred vertically, then raised by an eighth of a line height.
  const int y1 = (client.height() - h1 - h2) / 2 - h1 / 8;
  p.drawText(QPoint((client.width() - metrics.horizontalAdvance(first)) / 2, y1 + metrics.ascent()), first);
  p.drawText(QPoint((client.width() - metrics.horizontalAdvance(second)) / 2, y1 + h1 + metrics.ascent()),
             second);
}

QString TiXCustomTree::StateLineText(const TIXTreeItem& entry) {
  const QString name = UploadStateName(entry.State);
  switch (entry.State) {
    case usQueued:
    case usCompleted:
    case usStopped:
      return name + QStringLiteral(" (") + SizeText(entry.FileSize) + QStringLiteral(")");
    case usUploading:
      if (entry.TotalBytes > 0) {
        // The shown byte count is ShownPosition / TotalBytes scaled to FileSize; half of
        // TotalBytes on a 10 MB file shows 5 MB.
        const qint64 shown = qint64(double(entry.ShownPosition) / double(entry.TotalBytes) * entry.FileSize);
        return SizeText(shown) + QStringLiteral(" of ") + SizeText(entry.FileSize) + QLatin1Char(' ') +
               entry.ProgressText;
      }
      return SizeText(0) + QStringLiteral(" of ") + SizeText(entry.FileSize);
    case usProblem:
      return name + QStringLiteral(" - ") + entry.ErrorText;
    case usProcessing:
    case usRestarting:
      return name;
  }
  // Reached only for a state value outside the cases above.
  return name;
}

void TiXCustomTree::PaintProgress(QPainter& p, const QRect& rect, const TIXTreeItem& entry) {
  const int left = rect.left() + 62;
  // The track runs from x = 62 to 99 pixels before the right edge; in a row too narrow for that,
  // nothing is drawn.
  const int trackWidth = rect.right() + 1 - 99 - left;
  if (trackWidth <= 0) return;
  p.fillRect(QRect(left, rect.top() + 18, trackWidth, 11), QColor(0xE4, 0xE2, 0xE1));
  int width = 0;
  if (entry.TotalBytes > 0) {
    // A shown position beyond the total fills the whole track. Otherwise 300 of 1200 bytes on a
    // 200-pixel track gives 50 pixels.
    width = entry.ShownPosition > entry.TotalBytes
                ? trackWidth
                : int(double(entry.ShownPosition) / double(entry.TotalBytes) * trackWidth);
  }
  // The grey track is still drawn when there is no progress or no stripe picture.
  if (width <= 0 || !FProgressPanel.HasPictures()) return;
  const QRect bar(left, rect.top() + 18, width, 12);
  p.save();
  p.setClipRect(bar);
  // The stripe panel's offset makes the first tile start (offset mod 25)
  // pixels left of the track, so the stripes move left as the offset grows.
  FProgressPanel.SetOffsetX(FAnimationOffset);
  FProgressPanel.PaintPicture(p, QRect(0, 0, width, bar.height()), bar.left(), bar.top(), 0, 0);
  p.restore();
}

// Caches the elided line in the caller's TRowText fields. The text is elided and the static text
// prepared again only when the text or the available width changes, so unchanged rows repaint
// cheaply.
void TiXCustomTree::DrawCachedLine(QPainter& p, const QRect& rect, const QString& text, QString& source,
                                   int& width, QStaticText& shown) {
  const int room = qMax(0, rect.width());
  if (width != room || source != text) {
    const QFontMetrics metrics(p.font());
    source = text;
    width = room;
    shown.setText(metrics.elidedText(text, Qt::ElideRight, room));
    shown.setTextFormat(Qt::PlainText);
    shown.prepare(p.transform(), p.font());
  }
  p.drawStaticText(rect.topLeft(), shown);
}

void TiXCustomTree::PruneRowTexts() {
  // Prunes only when more texts are cached than there are entries; keys are entry addresses, and
  // those still in the queue are kept.
  if (FRowTexts.size() <= FQueue->EntryCount()) return;
  QHash<const TIXTreeItem*, TRowText> kept;
  for (int i = 0; i < FQueue->EntryCount(); ++i) {
    const TIXTreeItem* entry = &FQueue->GetEntry(i);
    auto it = FRowTexts.find(entry);
    // The cached value is moved, not copied, so its prepared static text is reused.
    if (it != FRowTexts.end()) kept.insert(entry, std::move(it.value()));
  }
  FRowTexts.swap(kept);
}

void TiXCustomTree::PaintRow(QPainter& p, const QRect& rect, const TIXTreeItem& entry, int index,
                             bool selected) {
  const int L = rect.left();
  const int T = rect.top();
  const int R = rect.right() + 1;
  const int B = rect.bottom() + 1;
  const int variant = RowVariant(index, selected);
  p.fillRect(rect, RowColors[variant]);

  const int h1 = QFontMetrics(FNameFont).height();
  const int h2 = QFontMetrics(FStateFont).height();
  // Running rows place a progress bar between name and state, and their text ends 88 pixels from
  // the right instead of 99.
  const bool running = entry.State == usUploading || entry.State == usProcessing;
  QRect nameRect;
  QRect stateRect;
  if (running) {
    // The name ends just above the bar at T + 18, and the state line starts h1 + 14 below the
    // name's top, beneath the bar.
    nameRect = QRect(QPoint(L + 62, T + 16 - h1), QPoint(R - 88 - 1, B - 1));
    stateRect = QRect(QPoint(L + 62, nameRect.top() + h1 + 14), QPoint(R - 88 - 1, B - 1));
  } else {
    // Idle rows centre the two lines within 42 pixels.
    nameRect = QRect(QPoint(L + 62, T + (42 - h1 - h2) / 2), QPoint(R - 99 - 1, B - 1));
    stateRect = QRect(QPoint(L + 62, nameRect.top() + h1 + 5), QPoint(R - 99 - 1, B - 1));
  }
  if (running) PaintProgress(p, rect, entry);

  // A one-pixel line at the row's bottom in the palette's Base colour separates rows.
  p.setPen(palette().color(QPalette::Base));
  p.drawLine(L, B - 1, R - 1, B - 1);

  // operator[] creates an empty cache the first time an entry is painted.
  TRowText& texts = FRowTexts[&entry];
  p.setFont(FNameFont);
  p.setPen(Qt::black);
  const QString& fileName = entry.FileName;
  // Only the part after the last '/' is shown; without a slash, lastIndexOf gives -1 and the whole
  // name is kept.
  DrawCachedLine(p, nameRect, fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1), texts.Name,
                 texts.NameWidth, texts.NameShown);
  p.setFont(FStateFont);
  p.setPen(QColor(QRgb(UploadStateRgb(entry.State))));
  DrawCachedLine(p, stateRect, StateLineText(entry), texts.State, texts.StateWidth, texts.StateShown);

  for (int slot = 0; slot < 3; ++slot) {
    const EntryAction action = ActionForSlot(index, slot);
    if (action == eaNone) continue;
    const QVector<QImage>& images = FActionPictures[action];
    // The picture index is the row variant, plus 3 when this slot is hovered; a hovered button on
    // an odd row uses picture 5. Pictures that were not set are skipped.
    const int image = variant + ((index == FHotRow && slot == FHotSlot) ? 3 : 0);
    if (image < images.size()) p.drawImage(QPoint(R - SlotOffsets[slot], T + ButtonTop), images[image]);
  }
  // A completed entry on a selected row uses icon 3 * 1 + 0 = 3.
  const int icon = 3 * IconGroup(entry.State) + variant;
  if (icon < FFilePictures.size()) p.drawImage(QPoint(L + 15, T + 5), FFilePictures[icon]);
}

// Each tick moves ShownPosition a fifth of the way to Position, by at least 2 bytes. With Position
// 1000 and ShownPosition 500, the step is 100 and the bar shows 600.
void TiXCustomTree::ProgressTick(int offset) {
  FAnimationOffset = offset;
  TIXTreeItem& e = FQueue->CurrentEntry();
  qint64 step = qMax<qint64>(2, (e.Position - e.ShownPosition) / 5);
  if (e.ShownPosition < e.Position) e.ShownPosition = qMin(e.Position, e.ShownPosition + step);
  const int current = FQueue->CurrentIndex();
  // The shown position advances even when the current row is off screen; only the repaint is
  // skipped.
  if (!IsVisibleRow(current)) return;
  RepaintEntry(current);
  // At the end of the body the bar fills up within this tick.
  if (e.Position == e.TotalBytes) {
    // Repeats the same step until the bar catches up; the repaint requests merge into the pending
    // region.
    while (e.ShownPosition < e.Position) {
      e.ShownPosition = qMin(e.Position, e.ShownPosition + step);
      RepaintEntry(current);
    }
  }
}

// ---------------------------------------------------------------- hit test

EntryAction TiXCustomTree::ActionForSlot(int index, int slot) const {
  // Slot 2 is always Reveal. Slot 1 is Cancel while uploading and Remove otherwise. Slot 0 is
  // Restart for stopped or failed entries and empty for the rest.
  if (slot < 0 || slot > 2 || index < 0 || index >= FQueue->EntryCount()) return eaNone;
  const UploadState state = FQueue->GetEntry(index).State;
  switch (slot) {
    case 2:
      return eaReveal;
    case 1:
      return state == usUploading ? eaCancel : eaRemove;
    default:
      return (state == usStopped || state == usProblem) ? eaRestart : eaNone;
  }
}

QString TiXCustomTree::ActionCaption(EntryAction action) {
  switch (action) {
    case eaReveal:
      return QStringLiteral("Reveal in Explorer");
    case eaCancel:
      return QStringLiteral("Cancel upload");
    case eaRemove:
      return QStringLiteral("Remove from list");
    case eaRestart:
      return QStringLiteral("Restart upload");
    // No caption, so HintAt falls back to the file name.
    case eaNone:
    case eaQueueAgain:
      break;
  }
  return QString();
}

TiXCustomTree::THit TiXCustomTree::HitTestAction(int x, int y) const {
  THit hit;
  if (x < 0 || x >= viewport()->width()) return hit;
  hit.Row = RowAt(y);
  if (hit.Row < 0) return hit;
  // The row's top in viewport pixels.
  const int rowTop = (hit.Row - TopIndex()) * RowHeight;
  const int R = viewport()->width();
  for (int slot = 0; slot < 3; ++slot) {
    const int x0 = R - SlotOffsets[slot];
    // A hit needs a square of ButtonSize at the slot's left edge, ButtonTop below the row's top;
    // the first matching slot wins.
    if (x >= x0 && x < x0 + ButtonSize && y >= rowTop + ButtonTop && y < rowTop + ButtonTop + ButtonSize) {
      hit.Slot = slot;
      break;
    }
  }
  return hit;
}

void TiXCustomTree::RefreshActionHover() {
  // Hover stays as it is while a button is held, so a press keeps its target.
  if (QApplication::mouseButtons() != Qt::NoButton) return;
  const QPoint pos = viewport()->mapFromGlobal(QCursor::pos());
  const THit hit = HitTestAction(pos.x(), pos.y());
  const bool changed = hit.Slot != FHotSlot;
  FHotRow = hit.Row;
  FHotSlot = hit.Slot;
  // Repaints only when the hovered slot changes.
  if (changed) RepaintList();
}

QString TiXCustomTree::HintAt(const QPoint& pos) {
  const THit hit = HitTestAction(pos.x(), pos.y());
  if (hit.Row < 0) return QString();
  const QString caption = ActionCaption(ActionForSlot(hit.Row, hit.Slot));
  // Outside the buttons, or over a slot with no caption, the hint is the entry's full file name.
  return caption.isEmpty() ? FQueue->GetEntry(hit.Row).FileName : caption;
}

// ---------------------------------------------------------------- selection

void TiXCustomTree::SelectOnly(int index) {
  FQueue->ClearSelection();
  FQueue->SetSelected(index, true);
  FFocusIndex = index;
  // Resetting the anchor makes the next Shift range start from this row.
  FAnchorIndex = index;
}

void TiXCustomTree::SelectRange(int from, int to) {
  FQueue->ClearSelection();
  // The range is inclusive in either direction, and everything else is deselected.
  for (int i = qMin(from, to); i <= qMax(from, to); ++i) FQueue->SetSelected(i, true);
}

void TiXCustomTree::MoveFocus(int index, Qt::KeyboardModifiers modifiers) {
  const int count = FQueue->EntryCount();
  if (count == 0) return;
  // Clamping keeps Up on the first row at 0 and sends PageDown past the end to the last row.
  index = qBound(0, index, count - 1);
  if (modifiers & Qt::ShiftModifier) {
    // Without an anchor, the range starts from the focused row, or from 0 when nothing has focus.
    if (FAnchorIndex < 0) FAnchorIndex = qMax(0, FFocusIndex);
    SelectRange(FAnchorIndex, index);
    FFocusIndex = index;
  } else if (modifiers & Qt::ControlModifier) {
    // With Ctrl, only the focus moves; the selection is unchanged.
    FFocusIndex = index;
  } else {
    SelectOnly(index);
  }
  ScrollIntoView(index);
  RepaintList();
  AnnounceListFocus(this, FFocusIndex);
}

// ---------------------------------------------------------------- mouse

void TiXCustomTree::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  FPressedRow = RowAt(pos.y());
  FPressed = true;
  FPressedSlot = -1;
  // Only Shift and Ctrl count as modifiers here.
  const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
  // The pressed slot is recorded only for plain clicks while something is selected, and a click
  // below the rows clears the selection. Otherwise FPressedSlot stays -1, so the release triggers
  // no action.
  if (!mods && FQueue->SelectedCount() > 0) {
    if (FPressedRow < 0) FQueue->ClearSelection();
    const THit hit = HitTestAction(pos.x(), pos.y());
    FHotRow = hit.Row;
    FHotSlot = hit.Slot;
    FPressedSlot = FHotSlot;
    RepaintList();
  }
  // The ordinary selection clicks, left button only.
  if (event->button() == Qt::LeftButton && FPressedRow >= 0) {
    if (mods & Qt::ControlModifier) {
      FQueue->SetSelected(FPressedRow, !FQueue->IsSelected(FPressedRow));
      FFocusIndex = FPressedRow;
      FAnchorIndex = FPressedRow;
    } else if (mods & Qt::ShiftModifier) {
      if (FAnchorIndex < 0) FAnchorIndex = qMax(0, FFocusIndex);
      SelectRange(FAnchorIndex, FPressedRow);
      FFocusIndex = FPressedRow;
    } else if (!FQueue->IsSelected(FPressedRow) || FPressedSlot < 0) {
      SelectOnly(FPressedRow);
    } else {
      FFocusIndex = FPressedRow;
    }
    RepaintList();
    AnnounceListFocus(this, FFocusIndex);
  }
  event->accept();
}

void TiXCustomTree::mouseReleaseEvent(QMouseEvent* event) {
  if (!FPressed) return;
  FPressed = false;
  const QPoint pos = event->position().toPoint();
  const THit hit = HitTestAction(pos.x(), pos.y());
  // An action fires only when the button is released over the same row and slot where it was
  // pressed.
  if (hit.Row < 0 || hit.Row != FPressedRow || hit.Slot != FPressedSlot) return;
  FHotRow = hit.Row;
  const EntryAction action = ActionForSlot(FHotRow, hit.Slot);
  if (action == eaNone) return;
  if (OnAction) OnAction(this, FHotRow, action);
  // Reveal leaves the list unchanged, so it needs no repaint.
  if (action != eaReveal) RepaintList();
}

void TiXCustomTree::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const bool modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
  if (event->buttons() == Qt::NoButton) {
    // Moving with Shift or Ctrl held does nothing.
    if (modifiers) return;
    FLastPos = pos;
    // Hover is updated only over a row; below the last row the previous values stay.
    if (RowAt(pos.y()) >= 0) {
      const THit hit = HitTestAction(pos.x(), pos.y());
      FHotRow = hit.Row;
      FHotSlot = hit.Slot;
    }
    RepaintList();
    // A visible hint is replaced as the pointer moves between slots and rows.
    if (QToolTip::isVisible()) {
      const QString hint = HintAt(pos);
      if (hint != QToolTip::text()) QToolTip::showText(event->globalPosition().toPoint(), hint, viewport());
    }
    return;
  }
  if (FPressed && !modifiers) DragTo(pos);
}

void TiXCustomTree::DragTo(const QPoint& pos) {
  const int count = FQueue->EntryCount();
  if (count == 0) return;
  int target = -1;
  const int top = TopIndex();
  // Above the viewport, the list scrolls up one row per move, and the cursor is put back on the
  // top edge so the next move scrolls again. At the top, the target is the top row.
  if (pos.y() < 0) {
    if (top > 0) {
      SetTopIndex(top - 1);
      target = TopIndex();
      QCursor::setPos(viewport()->mapToGlobal(QPoint(pos.x(), 0)));
    } else {
      target = top;
    }
  } else if (pos.y() > viewport()->height()) {
    if (top + 1 < count) {
      const int k = viewport()->height() / RowHeight;
      const int below = top + k;
      if (below < count) {
        ScrollIntoView(below);
        target = below;
        QCursor::setPos(viewport()->mapToGlobal(QPoint(pos.x(), viewport()->height())));
      } else {
        target = count - 1;
      }
    } else {
      target = count - 1;
    }
  } else if (pos.x() >= 0 && pos.x() < viewport()->width()) {
    target = RowAt(pos.y());
    // Below the last row inside the viewport, the target is the last entry when it is visible.
    if (target < 0 && IsVisibleRow(count - 1)) target = count - 1;
  }
  // Beside the list there is no target row: the selection stays as it was.
  if (target < 0 || FPressedRow < 0 || FPressedSlot != -1) {
    RepaintList();
    return;
  }
  SelectRange(FPressedRow, target);
  // Focus and anchor stay on the row where the drag started.
  FFocusIndex = FPressedRow;
  FAnchorIndex = FPressedRow;
  RepaintList();
}

bool TiXCustomTree::ShowHint(const QPoint& globalPos) {
  const QString hint = HintAt(FLastPos);
  // No hint beside the rows, and none while a button is held (a drag).
  if (hint.isEmpty() || FPressed || !viewport()->rect().contains(FLastPos)) {
    QToolTip::hideText();
    return false;
  }
  // The hint is shown for HintShowMs, and FHintAgain shows it again after HintAgainMs while the
  // pointer stays.
  QToolTip::showText(globalPos, hint, viewport(), QRect(), HintShowMs);
  FHintAgain.start();
  return true;
}

bool TiXCustomTree::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::ToolTip: {
      auto* help = static_cast<QHelpEvent*>(event);
      FLastPos = help->pos();
      ShowHint(help->globalPos());
      // Consumes the event, so the scroll area's default tooltip handling does not run.
      return true;
    }
    case QEvent::Leave:
    case QEvent::Hide:
      // Leaving or hiding the list stops the repeating hint.
      FHintAgain.stop();
      break;
    default:
      break;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

// ---------------------------------------------------------------- keyboard

void TiXCustomTree::keyPressEvent(QKeyEvent* event) {
  const int count = FQueue->EntryCount();
  switch (event->key()) {
    case Qt::Key_Space: {
      // The batch suppresses repaints while the callbacks change entries; a single RepaintList
      // follows EndUpdate.
      BeginUpdate();
      // Space toggles each selected entry: queued or uploading entries are cancelled, and stopped
      // or failed ones are queued again. Other states are left alone.
      for (int i = count - 1; i >= 0; --i) {
        if (!FQueue->IsSelected(i)) continue;
        const UploadState state = FQueue->GetEntry(i).State;
        if (state == usQueued || state == usUploading) {
          if (OnAction) OnAction(this, i, eaCancel);
        } else if (state == usStopped || state == usProblem) {
          if (OnAction) OnAction(this, i, eaQueueAgain);
        }
      }
      if (PostStartNextUpload) PostStartNextUpload();
      EndUpdate();
      RepaintList();
      event->accept();
      return;
    }
    case Qt::Key_Delete:
    case Qt::Key_Backspace: {
      BeginUpdate();
      QVector<int> selected;
      // Indices are collected first in descending order, so removing a higher entry does not shift
      // the lower indices still to be removed.
      for (int i = count - 1; i >= 0; --i)
        if (FQueue->IsSelected(i)) selected.append(i);
      for (int i : selected)
        if (OnAction) OnAction(this, i, eaRemove);
      if (OnItemsRemoved) OnItemsRemoved(this);
      EndUpdate();
      RepaintList();
      event->accept();
      return;
    }
    case Qt::Key_Insert:
      if (OnAddFiles) OnAddFiles(this);
      event->accept();
      return;
    case Qt::Key_A:
      // Plain A is not handled here and goes on to the base class.
      if (event->modifiers() & Qt::ControlModifier) {
        BeginUpdate();
        for (int i = 0; i < count; ++i) FQueue->SetSelected(i, true);
        EndUpdate();
        RepaintList();
        event->accept();
        return;
      }
      break;
    case Qt::Key_Up:
      // With no focused row, Up and Down both start at the first row.
      MoveFocus(FFocusIndex < 0 ? 0 : FFocusIndex - 1, event->modifiers());
      return;
    case Qt::Key_Down:
      MoveFocus(FFocusIndex < 0 ? 0 : FFocusIndex + 1, event->modifiers());
      return;
    case Qt::Key_PageUp:
      // A page is the number of wholly visible rows; MoveFocus clamps the result, so PageUp with
      // no focus lands on row 0.
      MoveFocus(FFocusIndex - qMax(1, viewport()->height() / RowHeight), event->modifiers());
      return;
    case Qt::Key_PageDown:
      MoveFocus(FFocusIndex + qMax(1, viewport()->height() / RowHeight), event->modifiers());
      return;
    case Qt::Key_Home:
      MoveFocus(0, event->modifiers());
      return;
    case Qt::Key_End:
      // In an empty list this passes -1, which MoveFocus ignores because the count is 0.
      MoveFocus(count - 1, event->modifiers());
      return;
    default:
      break;
  }
  QAbstractScrollArea::keyPressEvent(event);
}
