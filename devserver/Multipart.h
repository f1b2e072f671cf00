#pragma once
#include <cstdint>
#include <functional>
#include <string>

// Streaming reader of a multipart/form-data body that keeps the bytes around
// the file part exactly as they came: everything in front of the file's bytes
// (the head) and everything after them (the tail). The file's bytes pass
// through to a callback and are never held.
class TMultipartScanner {
 public:
  using TBegin = std::function<void(const std::string& filename)>;
  using TData = std::function<void(const char* data, size_t size)>;

  // The file part is the first part named `fieldName`.
  TMultipartScanner(std::string boundary, std::string fieldName, TBegin onBegin, TData onData);

  void Feed(const char* data, size_t size);

  bool Failed() const { return FState == msFailed; }
  bool Complete() const { return FState == msEpilogue; }  // closing delimiter seen
  bool FoundFile() const { return FFoundFile; }
  bool FileEnded() const { return FFileEnded; }
  const std::string& Head() const { return FFoundFile ? FHead : FPrefix; }
  const std::string& Tail() const { return FTail; }
  const std::string& Filename() const { return FFilename; }
  uint64_t FileSize() const { return FFileSize; }

  // Limits on what is kept; a head or tail longer than this is cut.
  static constexpr size_t kMaxHead = 1 << 20;
  static constexpr size_t kMaxTail = 64 * 1024;

 private:
  enum EState { msPreamble, msAfterDelimiter, msPartHeaders, msContent, msEpilogue, msFailed };
  EState FState = msPreamble;
  std::string FBoundary, FField, FDelimiter;
  TBegin FOnBegin;
  TData FOnData;
  std::string FPending, FCarry, FWork;
  std::string FPrefix, FHead, FTail, FFilename;
  bool FFoundFile = false, FInFile = false, FFileEnded = false;
  uint64_t FFileSize = 0;

  void Process();
  void FeedContent(const char* data, size_t size);
  void Record(const char* data, size_t size);
  void Content(const char* data, size_t size);
  void PartHeaders(const std::string& block);
};

// The boundary parameter of a multipart/form-data content type, or "".
std::string MultipartBoundary(const std::string& contentType);

// Parameters of a Content-Disposition value. A quoted value runs to the next
// quotation mark: Windows paths are sent with their backslashes unescaped.
std::string DispositionParameter(const std::string& value, const std::string& name);
