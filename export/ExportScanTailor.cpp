// Paginor Capture. The book as a project of the page-splitting tool (its project format, version
// 3): the book's folder, its page files, each picture's size and resolution, one page per picture,
// each picture turned upright by its side's rotation, the reading direction from the book.
#include <QDir>
#include <QFileInfo>
#include <QXmlStreamWriter>

#include "export/ExportParts.h"

namespace exports {
namespace parts {

// Builds a project file that points at the book's own page files and copies no picture. The book
// is checked whole first, then a pass over the pages reads each JPEG's frame, and only then is the
// XML built in memory. The index of a page in that list ties everything together: its frame, its
// turns and its three ids all come from it. The text goes to disk in one piece at the end, under a
// temporary name that is then renamed, so a cancel or an unreadable page before that leaves no
// project behind.
Result ExportScanTailor(const QString& bookFolder, const Options& options) {
  Result result;
  Source source;
  // The check has to finish here, unlike in the PDF export, because nothing below hashes the
  // pages' bytes: only their frame headers are read.
  if (!Prepare(Format::kScanTailor, bookFolder, options, true, &source, &result)) return result;
  const auto failed = [&result](const QString& error) {
    result.error = error;
    return result;
  };
  const std::vector<Taken> pages = PagesOf(source.view, false);
  const int total = static_cast<int>(pages.size());
  const int ppi = source.view.pixelsPerInch.value_or(options.defaultPixelsPerInch);

  struct Picture {
    JpegFrame frame;
    int turns = 0;
  };
  // Runs parallel to pages: pictures[i] belongs to pages[i], so no page may be skipped in the loop
  // below without shifting the sizes and turns of those after it.
  std::vector<Picture> pictures;
  pictures.reserve(pages.size());
  for (int i = 0; i < total; ++i) {
    if (Cancelled(options)) {
      result.cancelled = true;
      return failed(CancelledText());
    }
    QString error;
    const std::optional<JpegFrame> frame = ReadFrame(source.folder + u'/' + pages[i].file, &error);
    if (!frame) return failed(error);
    pictures.push_back({*frame, book::SideQuarterTurns(pages[i].right)});
    if (options.progress) options.progress(i + 1, total);
  }

  // Ids are unique across the whole file: the folder 1, then the files, the images, the pages.
  const int directoryId = 1;
  // With 3 pages the files get 2 to 4, the images 5 to 7 and the pages 8 to 10. The ranges meet
  // without overlapping only while each section uses the same total.
  const auto fileId = [](int i) { return 2 + i; };
  const auto imageId = [total](int i) { return 2 + total + i; };
  const auto pageId = [total](int i) { return 2 + 2 * total + i; };
  const QString projectFolder = QFileInfo(result.path).absolutePath();

  QByteArray text;
  QXmlStreamWriter xml(&text);
  xml.setAutoFormatting(true);
  xml.setAutoFormattingIndent(1);
  xml.writeStartDocument();
  xml.writeDTD(QStringLiteral("<!DOCTYPE project>"));
  xml.writeStartElement(QStringLiteral("project"));
  xml.writeAttribute(QStringLiteral("version"), QStringLiteral("3"));
  xml.writeAttribute(QStringLiteral("outputDirectory"),
                     QDir::toNativeSeparators(projectFolder + QStringLiteral("/out")));
  xml.writeAttribute(QStringLiteral("layoutDirection"), source.view.details.rightToLeft
                                                            ? QStringLiteral("RTL")
                                                            : QStringLiteral("LTR"));

  xml.writeStartElement(QStringLiteral("directories"));
  // An empty element still takes attributes until the next element is written, and it closes
  // itself. The writeEndElement below therefore ends directories, not directory.
  xml.writeEmptyElement(QStringLiteral("directory"));
  xml.writeAttribute(QStringLiteral("id"), QString::number(directoryId));
  xml.writeAttribute(QStringLiteral("path"), QDir::toNativeSeparators(source.folder));
  xml.writeEndElement();

  xml.writeStartElement(QStringLiteral("files"));
  for (int i = 0; i < total; ++i) {
    xml.writeEmptyElement(QStringLiteral("file"));
    xml.writeAttribute(QStringLiteral("id"), QString::number(fileId(i)));
    xml.writeAttribute(QStringLiteral("dirId"), QString::number(directoryId));
    xml.writeAttribute(QStringLiteral("name"), pages[i].file);
  }
  xml.writeEndElement();

  xml.writeStartElement(QStringLiteral("images"));
  for (int i = 0; i < total; ++i) {
    xml.writeStartElement(QStringLiteral("image"));
    xml.writeAttribute(QStringLiteral("id"), QString::number(imageId(i)));
    xml.writeAttribute(QStringLiteral("subPages"), QStringLiteral("1"));
    xml.writeAttribute(QStringLiteral("fileId"), QString::number(fileId(i)));
    xml.writeAttribute(QStringLiteral("fileImage"), QStringLiteral("0"));
    xml.writeEmptyElement(QStringLiteral("size"));
    // The size is that of the stored JPEG, before any turn; the rotation is given apart, under
    // fix-orientation.
    xml.writeAttribute(QStringLiteral("width"), QString::number(pictures[i].frame.width));
    xml.writeAttribute(QStringLiteral("height"), QString::number(pictures[i].frame.height));
    xml.writeEmptyElement(QStringLiteral("dpi"));
    xml.writeAttribute(QStringLiteral("horizontal"), QString::number(ppi));
    xml.writeAttribute(QStringLiteral("vertical"), QString::number(ppi));
    xml.writeEndElement();
  }
  xml.writeEndElement();

  xml.writeStartElement(QStringLiteral("pages"));
  for (int i = 0; i < total; ++i) {
    xml.writeEmptyElement(QStringLiteral("page"));
    xml.writeAttribute(QStringLiteral("id"), QString::number(pageId(i)));
    xml.writeAttribute(QStringLiteral("imageId"), QString::number(imageId(i)));
    xml.writeAttribute(QStringLiteral("subPage"), QStringLiteral("single"));
    if (i == 0) xml.writeAttribute(QStringLiteral("selected"), QStringLiteral("selected"));
  }
  xml.writeEndElement();

  xml.writeEmptyElement(QStringLiteral("file-name-disambiguation"));

  xml.writeStartElement(QStringLiteral("filters"));
  xml.writeStartElement(QStringLiteral("fix-orientation"));
  for (int i = 0; i < total; ++i) {
    if (pictures[i].turns == 0) continue;  // upright as it is: the tool's default
    xml.writeStartElement(QStringLiteral("image"));
    xml.writeAttribute(QStringLiteral("id"), QString::number(imageId(i)));
    xml.writeEmptyElement(QStringLiteral("rotation"));
    // Quarter turns become degrees: 1 gives 90, 3 gives 270. The image id joins the rotation to
    // its entry under images.
    xml.writeAttribute(QStringLiteral("degrees"), QString::number(90 * pictures[i].turns));
    xml.writeEndElement();
  }
  xml.writeEndElement();
  xml.writeEndElement();

  xml.writeEndElement();
  xml.writeEndDocument();

  // The last point at which a cancel is heeded; the write and the rename below run without asking
  // again.
  if (Cancelled(options)) {
    result.cancelled = true;
    return failed(CancelledText());
  }
  // If the write or the rename fails, leaving the function destroys project, which removes the
  // temporary file.
  Aside project(result.path, false);
  if (QString error = WriteFile(project.Path(), text); !error.isEmpty()) return failed(error);
  if (QString error = project.Commit(); !error.isEmpty()) return failed(error);
  return result;
}

}  // namespace parts
}  // namespace exports
