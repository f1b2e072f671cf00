#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QFile>
#include <QHash>

#include "platform/ProgramVersion.h"

namespace {

// Marks an argument that has no exact text form, so the parser can carry it
// and the bytes come back afterwards. A lone low surrogate never comes out of
// decoding real bytes, so no true argument can look like a marker.
const QChar MarkerChar(0xDC80);

// An option keeps its leading dash, so the parser still sees an option.
QString Marker(const QByteArray& bytes, int index) {
  return (bytes.startsWith('-') ? QStringLiteral("-") : QString()) + MarkerChar + QString::number(index);
}

}  // namespace

QString VersionLine() {
  return QStringLiteral("Plendo! ") + QStringLiteral(PLENDO_VERSION_TEXT);
}

QByteArray AbsolutePathBytes(const QByteArray& path, const QByteArray& currentFolder) {
  const QByteArray joined = path.startsWith('/') ? path : currentFolder + '/' + path;
  QList<QByteArray> parts;
  for (const QByteArray& part : joined.split('/')) {
    if (part.isEmpty() || part == ".") continue;
    if (part == "..") {
      if (!parts.isEmpty()) parts.removeLast();
      continue;
    }
    parts.append(part);
  }
  QByteArray result;
  for (const QByteArray& part : parts) result += '/' + part;
  return result.isEmpty() ? QByteArray("/") : result;
}

TCommandLine ParseCommandLine(const QList<QByteArray>& arguments, const QByteArray& currentFolder,
                              const QString& program) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Sends files and folders to your Corvana account. Files and folders given here are\n"
                     "added to the list like a drop on the window; when Plendo! runs already, that copy\n"
                     "takes them and shows its window."));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Displays this help and exits."));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("Displays the version and exits."));
  parser.addOption(help);
  parser.addOption(version);
  parser.addPositionalArgument(QStringLiteral("paths"), QStringLiteral("Files or folders to upload."),
                               QStringLiteral("[files or folders...]"));

  QStringList texts{program};
  QHash<QString, QByteArray> marked;
  for (int i = 0; i < arguments.size(); ++i) {
    const QByteArray& bytes = arguments[i];
    const QString text = QFile::decodeName(bytes);
    if (QFile::encodeName(text) == bytes) {
      texts << text;
    } else {
      texts << Marker(bytes, i);
      marked.insert(texts.last(), bytes);
    }
  }

  TCommandLine line;
  const bool parsed = parser.parse(texts);
  if (parser.isSet(help)) {
    line.Action = TCommandLine::clHelp;
    line.Output = parser.helpText();
    // Without an application object the parser has no name for the program.
    line.Output.replace(QStringLiteral("<executable_name>"), program);
    return line;
  }
  if (parser.isSet(version)) {
    line.Action = TCommandLine::clVersion;
    line.Output = VersionLine() + QLatin1Char('\n');
    return line;
  }
  if (!parsed) {
    line.Action = TCommandLine::clError;
    QString error = parser.errorText();
    // A marker stands for bytes the terminal cannot show either.
    error.replace(MarkerChar, QChar(QChar::ReplacementCharacter));
    line.Output = program + QStringLiteral(": ") + error + QStringLiteral("\nTry '") + program +
                  QStringLiteral(" --help' for more information.\n");
    return line;
  }
  for (const QString& text : parser.positionalArguments()) {
    const QByteArray bytes = marked.contains(text) ? marked.value(text) : QFile::encodeName(text);
    if (bytes.isEmpty()) continue;
    line.Paths << AbsolutePathBytes(bytes, currentFolder);
  }
  return line;
}
