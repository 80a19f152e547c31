// Paginor Capture. The book as one PDF, written through qpdf: each page's JPEG embedded byte for
// byte as an image (/DCTDecode, never decoded or encoded again) on a page of its size at the
// book's resolution, turned upright by its side's rotation (/Rotate), the printed numbers as page
// labels, the details as the document's information, the reading direction as a viewer
// preference. qpdf takes each picture's bytes from the page file only when it writes it, one at a
// time, so a book of any length is written in the memory of one page.
#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <memory>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <set>
#include <stdexcept>

#include "export/ExportParts.h"

namespace exports {
namespace parts {
namespace {

// Hands qpdf each picture's bytes as it writes it, checked against the journal first: a page
// changed since it was checked fails the export rather than put other bytes in the PDF.
class PictureBytes : public QPDFObjectHandle::StreamDataProvider {
 public:
  PictureBytes(const Source& source, const Options& options, int total)
      : source_(source), options_(options), total_(total) {}

  void Add(QPDFObjGen id, const Taken& taken) { pictures_.emplace(id, taken); }
  const QString& Failure() const { return failure_; }
  bool WasCancelled() const { return cancelled_; }

  void provideStreamData(QPDFObjGen const& id, Pipeline* pipeline) override {
    if (!failure_.isEmpty()) throw std::runtime_error("the export has failed");
    if (Cancelled(options_)) {
      cancelled_ = true;
      failure_ = CancelledText();
      throw std::runtime_error("the export was cancelled");
    }
    const auto picture = pictures_.find(id);
    if (picture == pictures_.end()) {
      failure_ = QStringLiteral("The PDF asked for a picture it was not given.");
      throw std::runtime_error("unknown picture");
    }
    QString error;
    const QByteArray bytes = ReadChecked(source_.folder, picture->second, &error);
    if (!error.isEmpty()) {
      failure_ = error;
      throw std::runtime_error("a page changed");
    }
    pipeline->write(reinterpret_cast<const unsigned char*>(bytes.constData()),
                    static_cast<size_t>(bytes.size()));
    pipeline->finish();
    if (written_.insert(id).second && options_.progress) {
      options_.progress(static_cast<int>(written_.size()), total_);
    }
  }

 private:
  const Source& source_;
  const Options& options_;
  const int total_;
  std::map<QPDFObjGen, Taken> pictures_;
  std::set<QPDFObjGen> written_;
  QString failure_;
  bool cancelled_ = false;
};

std::string Utf8(const QString& text) { return text.toStdString(); }

QPDFObjectHandle Number(double value) { return QPDFObjectHandle::newReal(value, 4, true); }

// The page label ranges: a new range wherever the style changes or the numbers do not follow.
QPDFObjectHandle PageLabels(const std::vector<Taken>& pages) {
  QPDFObjectHandle nums = QPDFObjectHandle::newArray();
  std::optional<book::PrintedNumber> previous;
  bool any = false;
  for (size_t i = 0; i < pages.size(); ++i) {
    const std::optional<book::PrintedNumber>& number = pages[i].page->number;
    if (number) any = true;
    const bool follows =
        i > 0 && previous.has_value() == number.has_value() &&
        (!number || (previous->style == number->style && previous->value + 1 == number->value));
    previous = number;
    if (follows) continue;
    QPDFObjectHandle range = QPDFObjectHandle::newDictionary();
    if (number) {
      range.replaceKey("/S", QPDFObjectHandle::newName(
                                 number->style == book::PrintedNumber::Style::kRoman ? "/r" : "/D"));
      if (number->value != 1) range.replaceKey("/St", QPDFObjectHandle::newInteger(number->value));
    }
    nums.appendItem(QPDFObjectHandle::newInteger(static_cast<long long>(i)));
    nums.appendItem(range);
  }
  if (!any) return QPDFObjectHandle::newNull();
  QPDFObjectHandle labels = QPDFObjectHandle::newDictionary();
  labels.replaceKey("/Nums", nums);
  return labels;
}

}  // namespace

Result ExportPdf(const QString& bookFolder, const Options& options) {
  Result result;
  Source source;
  if (!Prepare(Format::kPdf, bookFolder, options, true, &source, &result)) return result;
  const auto failed = [&result](const QString& error) {
    result.error = error;
    return result;
  };
  const std::vector<Taken> pages = PagesOf(source.view, false);
  const int total = static_cast<int>(pages.size());
  const double ppi = source.view.pixelsPerInch.value_or(options.defaultPixelsPerInch);

  Aside aside(result.path, false);
  auto bytes = std::make_shared<PictureBytes>(source, options, total);
  try {
    QPDF pdf;
    pdf.emptyPDF();
    pdf.setSuppressWarnings(true);
    QPDFPageDocumentHelper document(pdf);
    for (const Taken& page : pages) {
      if (Cancelled(options)) {
        result.cancelled = true;
        return failed(CancelledText());
      }
      QString error;
      const std::optional<JpegFrame> frame = ReadFrame(source.folder + u'/' + page.file, &error);
      if (!frame) return failed(error);

      QPDFObjectHandle image = pdf.newStream();
      QPDFObjectHandle dict = image.getDict();
      dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
      dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
      dict.replaceKey("/Width", QPDFObjectHandle::newInteger(frame->width));
      dict.replaceKey("/Height", QPDFObjectHandle::newInteger(frame->height));
      dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
      dict.replaceKey("/ColorSpace",
                      QPDFObjectHandle::newName(frame->components == 1   ? "/DeviceGray"
                                                : frame->components == 3 ? "/DeviceRGB"
                                                                         : "/DeviceCMYK"));
      if (frame->components == 4 && frame->adobeInverted) {
        QPDFObjectHandle decode = QPDFObjectHandle::newArray();
        for (int c = 0; c < 4; ++c) {
          decode.appendItem(QPDFObjectHandle::newInteger(1));
          decode.appendItem(QPDFObjectHandle::newInteger(0));
        }
        dict.replaceKey("/Decode", decode);
      }
      image.replaceStreamData(bytes, QPDFObjectHandle::newName("/DCTDecode"),
                              QPDFObjectHandle::newNull());
      bytes->Add(image.getObjGen(), page);

      const double width = frame->width * 72.0 / ppi;
      const double height = frame->height * 72.0 / ppi;
      const std::string drawing = "q " + Number(width).unparse() + " 0 0 " +
                                  Number(height).unparse() + " 0 0 cm /Im0 Do Q\n";
      QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
      xobjects.replaceKey("/Im0", image);
      QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
      resources.replaceKey("/XObject", xobjects);
      QPDFObjectHandle box = QPDFObjectHandle::newArray();
      box.appendItem(QPDFObjectHandle::newInteger(0));
      box.appendItem(QPDFObjectHandle::newInteger(0));
      box.appendItem(Number(width));
      box.appendItem(Number(height));
      QPDFObjectHandle object = QPDFObjectHandle::newDictionary();
      object.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
      object.replaceKey("/MediaBox", box);
      object.replaceKey("/Resources", resources);
      object.replaceKey("/Contents", pdf.newStream(drawing));
      object.replaceKey("/Rotate",
                        QPDFObjectHandle::newInteger(90 * book::SideQuarterTurns(page.right)));
      document.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(object)), false);
    }

    QPDFObjectHandle root = pdf.getRoot();
    if (QPDFObjectHandle labels = PageLabels(pages); !labels.isNull()) {
      root.replaceKey("/PageLabels", labels);
    }
    const book::Details& details = source.view.details;
    if (details.rightToLeft) {
      QPDFObjectHandle preferences = QPDFObjectHandle::newDictionary();
      preferences.replaceKey("/Direction", QPDFObjectHandle::newName("/R2L"));
      root.replaceKey("/ViewerPreferences", preferences);
    }
    QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
    const auto put = [&info](const char* key, const QString& value) {
      if (!value.isEmpty()) info.replaceKey(key, QPDFObjectHandle::newUnicodeString(Utf8(value)));
    };
    put("/Title", details.title.isEmpty() ? source.view.name : details.title);
    put("/Author", details.creator);
    put("/Subject", details.notes);
    put("/Identifier", details.identifier);
    put("/CallNumber", details.shelfMark);
    put("/Operator", details.operatorName);
    put("/Creator", QStringLiteral("Paginor Capture"));
    info.replaceKey("/CreationDate",
                    QPDFObjectHandle::newString(
                        QDateTime::currentDateTimeUtc()
                            .toString(QStringLiteral("'D:'yyyyMMddHHmmss'Z'"))
                            .toStdString()));
    pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(info));

    QPDFWriter writer(pdf, QFile::encodeName(aside.Path()).constData());
    // The pictures go out as they are: only generally decodable streams (the drawing) may be
    // compressed, and a DCT stream is not one of them.
    writer.setDecodeLevel(qpdf_dl_generalized);
    writer.setCompressStreams(true);
    writer.write();
  } catch (const std::exception& e) {
    if (bytes->WasCancelled()) result.cancelled = true;
    return failed(!bytes->Failure().isEmpty()
                      ? bytes->Failure()
                      : QStringLiteral("The PDF could not be written (%1); nothing was exported.")
                            .arg(QString::fromStdString(e.what())));
  }
  if (!bytes->Failure().isEmpty()) {
    result.cancelled = bytes->WasCancelled();
    return failed(bytes->Failure());
  }
  // qpdf closed the file; it is synced before it takes its name.
  const int fd = ::open(QFile::encodeName(aside.Path()).constData(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!synced) {
    return failed(QStringLiteral("The PDF could not be saved to the disk; nothing was exported."));
  }
  if (Cancelled(options)) {
    result.cancelled = true;
    return failed(CancelledText());
  }
  if (QString error = aside.Commit(); !error.isEmpty()) return failed(error);
  return result;
}

}  // namespace parts
}  // namespace exports
