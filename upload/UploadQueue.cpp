/*
 * Holds the upload entries and moves each one through its states, announcing every change.
 * EntryChanged covers one entry's state or progress; Changed covers rows added or removed, and is
 * held back while BeginUpdate/EndUpdate calls nest, then sent once at the end. CurrentEntry falls
 * back to a spare entry when no index is current, so progress writes from the transfer need no
 * check. Entries are owned through unique_ptr, so a reference to one stays valid while other
 * entries are added or removed.
 */
#include "upload/UploadQueue.h"

#include "platform/Errors.h"
#include "platform/FileAttributes.h"

const char* const UploadStateNames[UploadStateCount] = {
    "Queued", "...", "Processing...", "Completed", "Stopped", "Problem", "Restarting...",
};

const quint32 UploadStateColors[UploadStateCount] = {
    0x857B6B, 0x666666, 0x666666, 0x73C493, 0x6056B3, 0x6056B3, 0x6056B3,
};

QString UploadStateName(UploadState state) {
  return QString::fromLatin1(UploadStateNames[state]);
}

// The tables hold 0x00BBGGRR, so the red and blue bytes are swapped and the top byte is dropped;
// for example, 0x00112233 gives 0x332211.
quint32 UploadStateRgb(UploadState state) {
  const quint32 bgr = UploadStateColors[state];
  return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

// Only a lower value moves ShownPosition. With 100 shown, a value of 40 sets both fields to 40,
// while 150 leaves ShownPosition at 100 for the list view to raise step by step.
void SetPosition(TIXTreeItem& entry, qint64 value) {
  entry.Position = value;
  if (value <= entry.ShownPosition) entry.ShownPosition = value;
}

qint64 FileSizeOf(const QString& path) {
  // Any kind of entry counts, as a directory search would report it; a
  // dangling link reports nothing.
  return PathSizeOf(path);
}

TUploadQueue::TUploadQueue(QObject* parent) : QObject(parent), FSpare(std::make_unique<TIXTreeItem>()) {}

TUploadQueue::~TUploadQueue() = default;

int TUploadQueue::AddEntry(const QString& fileName) {
  auto entry = std::make_unique<TIXTreeItem>();
  entry->FileName = fileName;
  FEntries.push_back(std::move(entry));
  ++FAddedEntries;
  NotifyListChanged();
  return EntryCount() - 1;
}

TIXTreeItem& TUploadQueue::GetEntry(int index) {
  if (index < 0 || index >= EntryCount()) throw EPlendoError(QStringLiteral("File index out of Bounds!"));
  return *FEntries[size_t(index)];
}

const TIXTreeItem& TUploadQueue::GetEntry(int index) const {
  return const_cast<TUploadQueue*>(this)->GetEntry(index);
}

// After the erase, a list left with no selection selects the row that moved into index, or the
// last row when index was the end. For example, deleting row 4 of 5 selects the new row 3.
void TUploadQueue::DeleteEntry(int index) {
  if (FEntries.empty()) return;
  if (index < 0 || index > EntryCount() - 1)
    throw EPlendoError(QStringLiteral("File index out of bounds (%1)").arg(index));
  // The BeginUpdate/EndUpdate pair makes NotifyListChanged send Changed once, at EndUpdate, unless
  // an outer update still holds it back.
  BeginUpdate();
  FEntries.erase(FEntries.begin() + index);
  if (SelectedCount() == 0 && !FEntries.empty()) {
    FEntries[size_t(qMin(index, EntryCount() - 1))]->Selected = true;
  }
  NotifyListChanged();
  EndUpdate();
}

void TUploadQueue::SetCurrentIndex(int index) {
  FCurrentIndex = (index >= 0 && index < EntryCount()) ? index : -1;
}

// The extra bound check covers an index left pointing past the end after DeleteEntry, which does
// not adjust FCurrentIndex.
TIXTreeItem& TUploadQueue::CurrentEntry() {
  if (FCurrentIndex != -1 && FCurrentIndex < EntryCount()) return *FEntries[size_t(FCurrentIndex)];
  return *FSpare;
}

void TUploadQueue::StartEntry(int index) {
  TIXTreeItem& entry = GetEntry(index);
  SetCurrentIndex(index);
  entry.State = usUploading;
  entry.FileSize = FileSizeOf(entry.FileName);
  ::SetPosition(entry, 0);
  emit EntryChanged(entry);
}

void TUploadQueue::BeginSend(TIXTreeItem& entry, qint64 totalBytes) {
  entry.TotalBytes = totalBytes;
  ::SetPosition(entry, 0);
  emit EntryChanged(entry);
}

void TUploadQueue::SetProgress(TIXTreeItem& entry, qint64 position) {
  ::SetPosition(entry, position);
  emit EntryChanged(entry);
}

void TUploadQueue::SetProgressText(TIXTreeItem& entry, const QString& text) {
  entry.ProgressText = text;
  emit EntryChanged(entry);
}

void TUploadQueue::EndSend(TIXTreeItem& entry) {
  ::SetPosition(entry, entry.TotalBytes);
  entry.State = usProcessing;
  emit EntryChanged(entry);
}

void TUploadQueue::Complete(TIXTreeItem& entry) {
  entry.State = usCompleted;
  emit EntryChanged(entry);
}

void TUploadQueue::Fail(TIXTreeItem& entry, const QString& text) {
  entry.State = usProblem;
  entry.ErrorText = text;
  emit EntryChanged(entry);
}

void TUploadQueue::Stop(TIXTreeItem& entry) {
  entry.State = usStopped;
  emit EntryChanged(entry);
}

// Retries only grows here; in this file, Requeue with resetRetries is the only thing that resets
// it.
int TUploadQueue::CountStall(TIXTreeItem& entry) {
  return ++entry.Retries;
}

void TUploadQueue::BeginRestart(TIXTreeItem& entry) {
  ::SetPosition(entry, 0);
  entry.State = usRestarting;
  emit EntryChanged(entry);
}

void TUploadQueue::Requeue(TIXTreeItem& entry, bool resetRetries) {
  entry.State = usQueued;
  entry.ErrorText.clear();
  if (resetRetries) entry.Retries = 0;
  emit EntryChanged(entry);
}

void TUploadQueue::SetFileSize(TIXTreeItem& entry, qint64 size) {
  entry.FileSize = size;
  emit EntryChanged(entry);
}

void TUploadQueue::MarkNotConnected() {
  SetStateWhere({usQueued}, usProblem, QStringLiteral("not connected"));
}

// An entry matching any listed state takes newState and text, even if it already had newState.
// Entries in other states keep their error text.
void TUploadQueue::SetStateWhere(std::initializer_list<UploadState> states, UploadState newState,
                                 const QString& text) {
  for (auto& entry : FEntries) {
    for (UploadState s : states) {
      if (entry->State == s) {
        entry->State = newState;
        entry->ErrorText = text;
        emit EntryChanged(*entry);
        break;
      }
    }
  }
}

void TUploadQueue::BeginUpdate() {
  ++FUpdating;
}

// An unmatched EndUpdate is ignored. Only the outermost EndUpdate sends the held-back Changed, and
// only if a change happened in the meantime.
void TUploadQueue::EndUpdate() {
  if (FUpdating == 0) return;
  if (--FUpdating == 0 && FChangedWhileUpdating) {
    FChangedWhileUpdating = false;
    emit Changed();
  }
}

bool TUploadQueue::IsSelected(int index) const {
  return index >= 0 && index < EntryCount() && FEntries[size_t(index)]->Selected;
}

void TUploadQueue::SetSelected(int index, bool selected) {
  if (index >= 0 && index < EntryCount()) FEntries[size_t(index)]->Selected = selected;
}

int TUploadQueue::SelectedCount() const {
  int n = 0;
  for (const auto& entry : FEntries) n += entry->Selected ? 1 : 0;
  return n;
}

void TUploadQueue::ClearSelection() {
  for (auto& entry : FEntries) entry->Selected = false;
}

void TUploadQueue::NotifyListChanged() {
  if (FUpdating > 0) {
    FChangedWhileUpdating = true;
    return;
  }
  emit Changed();
}
