#pragma once
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <initializer_list>
#include <memory>
#include <vector>

// Upload state of one entry; the value indexes the name and colour tables.
enum UploadState : quint8 {
  usQueued,
  usUploading,
  usProcessing,
  usCompleted,
  usStopped,
  usProblem,
  usRestarting,
};
constexpr int UploadStateCount = 7;

// Display names and text colours (0x00BBGGRR, as stored settings and the
// original palette have them) indexed by state.
extern const char* const UploadStateNames[UploadStateCount];
extern const quint32 UploadStateColors[UploadStateCount];
QString UploadStateName(UploadState state);
// The state's colour as 0xRRGGBB.
quint32 UploadStateRgb(UploadState state);

// What a row's action button, Space or Delete asks for (the list view
// reports it, the scheduler carries it out).
enum EntryAction : quint8 {
  eaReveal,
  eaCancel,
  eaRemove,
  eaRestart,
  eaNone,
  // Space on a stopped or failed row: queued again, keeping its stall count
  // (no button shows it).
  eaQueueAgain,
};

// One upload entry: one local file, its state and the progress of its transfer.
// Sizes are 64-bit so files of any size are described correctly.
struct TIXTreeItem {
  qint64 Position = 0;  // change through SetPosition only
  QString FileName;
  UploadState State = usQueued;
  qint64 ShownPosition = 0;
  qint64 TotalBytes = 0;
  qint64 FileSize = 0;
  QString ProgressText;
  QString ErrorText;
  int Retries = 0;
  bool Selected = false;  // row selection of the list view
};

// Position := value; a value at or below the shown progress pulls the bar down
// at once, while growth is shown gradually by the list view.
void SetPosition(TIXTreeItem& entry, qint64 value);

// The file's size in bytes, or 0 when nothing is found at path.
qint64 FileSizeOf(const QString& path);

// The ordered upload queue that the list view shows. Owns its entries; row
// order is queue order. Free of widgets: the list view observes it. An
// entry's state changes only through the queue's transitions, which announce
// it.
class TUploadQueue : public QObject {
  Q_OBJECT
 public:
  explicit TUploadQueue(QObject* parent = nullptr);
  ~TUploadQueue() override;

  int AddEntry(const QString& fileName);
  // How many entries were ever added: a change tells that the list may name
  // a file it did not name before.
  quint64 AddedEntries() const { return FAddedEntries; }
  int EntryCount() const { return int(FEntries.size()); }
  // Raises EPlendoError "File index out of Bounds!" for an index past the end.
  TIXTreeItem& GetEntry(int index);
  const TIXTreeItem& GetEntry(int index) const;
  // Does nothing on an empty list; raises "File index out of bounds (%d)" for an
  // index past the end. Keeps a selection: the row now at index, or the last row.
  // Leaves CurrentIndex alone: the caller adjusts it.
  void DeleteEntry(int index);

  int CurrentIndex() const { return FCurrentIndex; }
  // An index outside the list sets -1.
  void SetCurrentIndex(int index);
  // The current entry, or the spare entry when none is current, so writes that
  // arrive while nothing runs land harmlessly.
  TIXTreeItem& CurrentEntry();
  TIXTreeItem& SpareEntry() { return *FSpare; }

  // --- The transitions of an entry's state. Each announces EntryChanged; a
  // write to the spare entry (nothing current) is announced too and shows
  // nowhere.
  // Queued -> Uploading: index becomes current, its size is read anew and
  // its progress starts at 0.
  void StartEntry(int index);
  // The progress of the upload: the body's size once sending begins, the
  // bytes sent so far, the rate text.
  void BeginSend(TIXTreeItem& entry, qint64 totalBytes);
  void SetProgress(TIXTreeItem& entry, qint64 position);
  void SetProgressText(TIXTreeItem& entry, const QString& text);
  // Uploading -> Processing: the whole body is sent, the answer awaited.
  void EndSend(TIXTreeItem& entry);
  // -> Completed: the service confirmed the upload.
  void Complete(TIXTreeItem& entry);
  // -> Problem with its reason.
  void Fail(TIXTreeItem& entry, const QString& text);
  // -> Stopped (the user's stop or cancel).
  void Stop(TIXTreeItem& entry);
  // A stall of the entry's upload; returns how many it has had.
  int CountStall(TIXTreeItem& entry);
  // -> Restarting: a stalled upload waits before it is queued again.
  void BeginRestart(TIXTreeItem& entry);
  // -> Queued, without an error; resetRetries also forgets its stalls.
  void Requeue(TIXTreeItem& entry, bool resetRetries);
  // The file's size as found on disk now.
  void SetFileSize(TIXTreeItem& entry, qint64 size);
  // Queued -> Problem "not connected", for every waiting entry.
  void MarkNotConnected();
  // Every entry in one of states becomes newState with text as its error.
  void SetStateWhere(std::initializer_list<UploadState> states, UploadState newState, const QString& text);

  void BeginUpdate();
  void EndUpdate();
  bool IsUpdating() const { return FUpdating > 0; }

  // Row selection, kept with the entries so removals keep it consistent.
  bool IsSelected(int index) const;
  void SetSelected(int index, bool selected);
  int SelectedCount() const;
  void ClearSelection();

 signals:
  // Rows were added or removed (held back while updating, sent once by EndUpdate).
  void Changed();
  // The state or progress of one entry changed.
  void EntryChanged(const TIXTreeItem& entry);

 private:
  void NotifyListChanged();

  std::vector<std::unique_ptr<TIXTreeItem>> FEntries;
  std::unique_ptr<TIXTreeItem> FSpare;
  int FCurrentIndex = -1;
  quint64 FAddedEntries = 0;
  int FUpdating = 0;
  bool FChangedWhileUpdating = false;
};
