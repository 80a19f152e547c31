// Paginor Capture. What the exports share: the book read and checked, the export written aside
// and renamed into place, pages taken with their bytes checked, a JPEG's frame.
#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>
#include <vector>

#include "capture/BookView.h"
#include "export/Export.h"

namespace exports::parts {

// A file the export takes from the book: a page or a target picture.
struct Taken {
  QString file;  // its name in the book's folder
  qint64 bytes = 0;
  QByteArray sha256;
  qint64 mtimeNs = 0;
  const book::ViewPage* page = nullptr;  // null for a target picture
  bool right = false;                    // the side that shot it
};

// The book as the export sees it: read once, checked whole.
struct Source {
  QString folder;      // absolute
  QByteArray journal;  // the journal's bytes as read: the view is made from these
  book::BookView view;
};

// Looks at the folder the export goes into and reads the book's journal, then (`checkNow`)
// checks the whole book: fills *source and answers true, or false with result->error (and
// ->problems, ->cancelled) set. result->path is set in either case.
bool Prepare(Format format, const QString& bookFolder, const Options& options, bool checkNow,
             Source* source, Result* result);
// The book's check (book::Verify): true when whole, else false with result->error and
// ->problems set (->cancelled when it was cancelled). `hashedHere`: the pages (name, the hash
// they are held to) whose bytes the export itself hashes as it takes them, and fails on.
bool Check(const Source& source, const Options& options, Result* result,
           std::map<QString, QByteArray> hashedHere = {});

// SHA-256 in lowercase hex, as the journal holds it (libcrypto's: several times Qt's speed).
QByteArray Sha256Hex(const QByteArray& bytes);

bool Cancelled(const Options& options);
QString CancelledText();

// The pages every export but the bag leaves out: typed delete, and typed colour target for the
// project and the PDF, which are for reading.
std::vector<Taken> PagesOf(const book::BookView& view, bool withColourTargets);
std::vector<Taken> TargetsOf(const book::BookView& view);

// A page whose bytes are not the journal's, or cannot be read.
QString ChangedText(const QString& file);
QString UnreadableText(const QString& file, const QString& why);

// The file's bytes, read safely and checked against the journal's size and hash; empty with
// *error set when they differ or cannot be read.
QByteArray ReadChecked(const QString& folder, const Taken& taken, QString* error);

// The export's temporary name beside its final one, removed (a folder with what is in it) unless
// Commit() renamed it into place.
class Aside {
 public:
  Aside(const QString& finalPath, bool folder);
  ~Aside();
  Aside(const Aside&) = delete;
  Aside& operator=(const Aside&) = delete;
  // Makes the folder (for a folder export); an error text, empty on success.
  QString Make();
  const QString& Path() const { return path_; }
  // Syncs and renames it to the final name, never over anything there; an error text.
  QString Commit();

 private:
  QString final_;
  QString path_;
  bool folder_;
  bool committed_ = false;
};

// Writes a file whole and syncs it; an error text, empty on success.
QString WriteFile(const QString& path, const QByteArray& bytes);
// Syncs a folder, so that the names made in it last.
void SyncFolder(const QString& path);

// A JPEG's frame header: what a reader needs before it decodes.
struct JpegFrame {
  int width = 0;
  int height = 0;
  int components = 0;          // 1 grey, 3 colour, 4 CMYK
  bool adobeInverted = false;  // an Adobe CMYK picture, whose samples are stored inverted
};
std::optional<JpegFrame> FrameOf(const QByteArray& head);
// The frame of a file of the book, reading only its first segments; *error on failure.
std::optional<JpegFrame> ReadFrame(const QString& path, QString* error);

}  // namespace exports::parts
