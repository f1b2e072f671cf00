/*
 * Scans a multipart/form-data body incrementally with a state machine. Feed hands bytes to
 * Process, which finds the first delimiter, the delimiter's suffix and each part's header block,
 * while FeedContent streams part content up to the next delimiter. Every byte outside the chosen
 * file part is recorded into the head (before the file) or the tail (after it), within their caps.
 * The free functions cut the boundary from a Content-Type and parameters from a
 * Content-Disposition.
 */
#include "Multipart.h"

#include <algorithm>
#include <cctype>

namespace {

// Cap on bytes held while searching for the first delimiter or a header block's end; past it the
// scan fails.
constexpr size_t kMaxPending = 64 * 1024;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

}  // namespace

std::string MultipartBoundary(const std::string& contentType) {
  std::string lower = Lower(contentType);
  // Matching uses a lowercased copy, but the boundary is cut from the original so its case is
  // kept; 9 is the length of "boundary=".
  if (lower.rfind("multipart/form-data", 0) != 0) return "";
  size_t at = lower.find("boundary=");
  if (at == std::string::npos) return "";
  std::string value = contentType.substr(at + 9);
  if (!value.empty() && value[0] == '"') {
    size_t end = value.find('"', 1);
    return end == std::string::npos ? "" : value.substr(1, end - 1);
  }
  size_t end = value.find_first_of("; \t");
  return end == std::string::npos ? value : value.substr(0, end);
}

std::string DispositionParameter(const std::string& value, const std::string& name) {
  // Parameters start after the first ';', so the leading disposition type such as form-data is
  // never taken as a key.
  size_t pos = value.find(';');
  while (pos != std::string::npos && pos < value.size()) {
    ++pos;
    while (pos < value.size() && (value[pos] == ' ' || value[pos] == '\t')) ++pos;
    size_t eq = value.find('=', pos);
    if (eq == std::string::npos) return "";
    std::string key = Lower(Trim(value.substr(pos, eq - pos)));
    size_t v = eq + 1;
    std::string text;
    size_t next;
    if (v < value.size() && value[v] == '"') {
      size_t close = value.find('"', v + 1);
      if (close == std::string::npos) close = value.size();
      text = value.substr(v + 1, close - v - 1);
      next = value.find(';', close);
    } else {
      next = value.find(';', v);
      text = Trim(value.substr(v, next == std::string::npos ? std::string::npos : next - v));
    }
    // Keys are lowercased before comparing, so `name` must be passed in lowercase; a missing
    // parameter and an empty one both give "".
    if (key == name) return text;
    pos = next;
  }
  return "";
}

TMultipartScanner::TMultipartScanner(std::string boundary, std::string fieldName, TBegin onBegin,
                                     TData onData)
    : FBoundary(std::move(boundary)),
      FField(std::move(fieldName)),
      FDelimiter("\r\n--" + FBoundary),
      FOnBegin(std::move(onBegin)),
      FOnData(std::move(onData)) {
  // An empty boundary fails the scanner at once, so Feed ignores all input.
  if (FBoundary.empty()) FState = msFailed;
}

void TMultipartScanner::Record(const char* data, size_t size) {
  // Before the file part is found bytes go to the prefix (up to kMaxHead), afterwards to the tail
  // (up to kMaxTail); the excess is dropped without an error.
  std::string& into = FFoundFile ? FTail : FPrefix;
  size_t limit = FFoundFile ? kMaxTail : kMaxHead;
  if (into.size() < limit) into.append(data, std::min(size, limit - into.size()));
}

void TMultipartScanner::Content(const char* data, size_t size) {
  if (size == 0) return;
  if (FInFile) {
    FFileSize += size;
    FOnData(data, size);
  } else {
    Record(data, size);
  }
}

void TMultipartScanner::Feed(const char* data, size_t size) {
  if (FState == msFailed) return;
  if (FState == msEpilogue) {
    Record(data, size);
    return;
  }
  if (FState == msContent) {
    FeedContent(data, size);
    return;
  }
  FPending.append(data, size);
  Process();
}

void TMultipartScanner::FeedContent(const char* data, size_t size) {
  FWork.assign(FCarry);
  FWork.append(data, size);
  FCarry.clear();
  size_t at = FWork.find(FDelimiter);
  if (at == std::string::npos) {
    // No delimiter yet: hold back its length minus one bytes, since a delimiter may begin there
    // and end in the next feed; boundary "xyz" gives the 7-byte "\r\n--xyz", so 6 bytes are
    // carried.
    size_t keep = std::min(FWork.size(), FDelimiter.size() - 1);
    Content(FWork.data(), FWork.size() - keep);
    FCarry.assign(FWork, FWork.size() - keep, keep);
    return;
  }
  Content(FWork.data(), at);
  if (FInFile) {
    FInFile = false;
    FFileEnded = true;
  }
  // The delimiter itself is recorded, and the bytes after it are parsed as the delimiter's suffix.
  Record(FWork.data() + at, FDelimiter.size());
  FPending.assign(FWork, at + FDelimiter.size(), std::string::npos);
  FState = msAfterDelimiter;
  Process();
}

void TMultipartScanner::PartHeaders(const std::string& block) {
  std::string disposition;
  size_t pos = 0;
  while (pos < block.size()) {
    size_t eol = block.find("\r\n", pos);
    if (eol == std::string::npos) eol = block.size();
    std::string line = block.substr(pos, eol - pos);
    pos = eol + 2;
    size_t colon = line.find(':');
    if (colon != std::string::npos && Lower(Trim(line.substr(0, colon))) == "content-disposition")
      disposition = Trim(line.substr(colon + 1));
  }
  // Only the first part whose name matches becomes the file; later matches are treated like any
  // other part.
  if (FFoundFile || DispositionParameter(disposition, "name") != FField) return;
  FFoundFile = true;
  FInFile = true;
  // The prefix, which already holds this part's header block, becomes the head; FPrefix is cleared
  // because a moved-from string has unspecified contents.
  FHead = std::move(FPrefix);
  FPrefix.clear();
  FFilename = DispositionParameter(disposition, "filename");
  FOnBegin(FFilename);
}

void TMultipartScanner::Process() {
  for (;;) {
    switch (FState) {
      case msPreamble: {
        const std::string first = "--" + FBoundary;
        size_t end;
        // The body may open directly with "--boundary" or carry a preamble ending in CRLF before
        // it.
        if (FPending.compare(0, first.size(), first) == 0) {
          end = first.size();
        } else {
          size_t at = FPending.find("\r\n" + first);
          if (at == std::string::npos) {
            if (FPending.size() > kMaxPending) FState = msFailed;
            return;
          }
          end = at + 2 + first.size();
        }
        Record(FPending.data(), end);
        FPending.erase(0, end);
        FState = msAfterDelimiter;
        break;
      }
      case msAfterDelimiter: {
        if (FPending.size() < 2) return;
        // After a delimiter, "--" marks the closing one and the rest becomes epilogue; anything
        // other than CRLF is malformed.
        if (FPending.compare(0, 2, "--") == 0) {
          FState = msEpilogue;
          std::string rest = std::move(FPending);
          FPending.clear();
          Record(rest.data(), rest.size());
          return;
        }
        if (FPending.compare(0, 2, "\r\n") != 0) {
          FState = msFailed;
          return;
        }
        Record(FPending.data(), 2);
        FPending.erase(0, 2);
        FState = msPartHeaders;
        break;
      }
      case msPartHeaders: {
        size_t end;
        if (FPending.compare(0, 2, "\r\n") == 0) {
          end = 2;
        } else {
          size_t at = FPending.find("\r\n\r\n");
          if (at == std::string::npos) {
            if (FPending.size() > kMaxPending) FState = msFailed;
            return;
          }
          end = at + 4;
        }
        std::string block = FPending.substr(0, end);
        // Recorded before PartHeaders runs so a matching part's header block lands in the head;
        // the state is set to content first so the leftover bytes are streamed as content.
        Record(block.data(), block.size());
        FPending.erase(0, end);
        FState = msContent;
        PartHeaders(block);
        std::string rest = std::move(FPending);
        FPending.clear();
        FeedContent(rest.data(), rest.size());
        return;
      }
      case msContent:
      case msEpilogue:
      case msFailed:
        return;
    }
  }
}
