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
#include <algorithm>
#include <future>
#include <memory>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdexcept>

#include "capture/BookVerify.h"
#include "export/ExportParts.h"

namespace exports {
namespace parts {
namespace {

// Hands qpdf each picture's bytes as it writes it, checked against the journal first: a page
// changed since the journal was read fails the export rather than put other bytes in the PDF.
// This is the one reading and hashing of the pages the PDF holds: the book's check leaves them to
// it. The next pictures are read and checked on threads of their own while qpdf writes this one.
class PictureBytes : public QPDFObjectHandle::StreamDataProvider {
 public:
  // `refused` is set once the book's check, running beside, found the book not whole.
  PictureBytes(const Source& source, const Options& options, std::vector<Taken> pages,
               const std::atomic<bool>* refused)
      : source_(source),
        options_(options),
        pages_(std::move(pages)),
        refused_(refused),
        readAhead_(
            std::clamp(book::VerifyWorkers(static_cast<int>(pages_.size())), 2, kMostReadAhead)) {}
  ~PictureBytes() override {
    for (auto& [index, future] : ahead_) future.wait();
  }

  void Add(QPDFObjGen id, int index) { indices_.emplace(id, index); }
  const QString& Failure() const { return failure_; }
  bool WasCancelled() const { return cancelled_; }
  // A page's bytes were not the journal's, or could not be read.
  bool PageFailed() const { return pageFailed_; }
  // Every picture was handed to qpdf, its bytes checked.
  bool AllChecked() const { return written_ == static_cast<int>(pages_.size()); }

  void provideStreamData(QPDFObjGen const& id, Pipeline* pipeline) override {
    if (!failure_.isEmpty()) throw std::runtime_error("the export has failed");
    if (Cancelled(options_)) {
      cancelled_ = true;
      failure_ = CancelledText();
      throw std::runtime_error("the export was cancelled");
    }
    if (refused_->load()) {
      failure_ = QStringLiteral("The book does not verify; nothing was exported.");
      throw std::runtime_error("the book does not verify");
    }
    const auto found = indices_.find(id);
    if (found == indices_.end()) {
      failure_ = QStringLiteral("The PDF asked for a picture it was not given.");
      throw std::runtime_error("unknown picture");
    }
    // Should qpdf ask for a picture again right away, the bytes read and checked the first time
    // serve again.
    const int index = found->second;
    if (index != lastIndex_) {
      const auto waiting = ahead_.find(index);
      Checked checked = waiting != ahead_.end() ? waiting->second.get() : Read(index);
      if (waiting != ahead_.end()) ahead_.erase(waiting);
      if (!checked.error.isEmpty()) {
        failure_ = checked.error;
        pageFailed_ = true;
        throw std::runtime_error("a page changed");
      }
      last_ = std::move(checked.bytes);
      lastIndex_ = index;
      for (int next = index + 1;
           next <= index + readAhead_ && next < static_cast<int>(pages_.size()); ++next) {
        if (ahead_.count(next)) continue;
        ahead_.emplace(next, std::async(std::launch::async, [this, next] { return Read(next); }));
      }
      ++written_;
      if (options_.progress) options_.progress(written_, static_cast<int>(pages_.size()));
    }
    pipeline->write(reinterpret_cast<const unsigned char*>(last_.constData()),
                    static_cast<size_t>(last_.size()));
    pipeline->finish();
  }

 private:
  struct Checked {
    QByteArray bytes;
    QString error;
  };
  Checked Read(int index) const {
    Checked checked;
    checked.bytes = ReadChecked(source_.folder, pages_[index], &checked.error);
    return checked;
  }

  const Source& source_;
  const Options& options_;
  const std::vector<Taken> pages_;
  const std::atomic<bool>* refused_;
  // The pictures read and checked ahead, by index: one for each core, so that the hashing keeps
  // the cores busy while qpdf writes; two at least, and four at most, beyond which the disk the
  // PDF goes to sets the pace and more would only hold more pages in memory.
  static constexpr int kMostReadAhead = 4;
  const int readAhead_;
  std::map<QPDFObjGen, int> indices_;
  int written_ = 0;
  int lastIndex_ = -1;
  QByteArray last_;
  std::map<int, std::future<Checked>> ahead_;
  QString failure_;
  bool cancelled_ = false;
  bool pageFailed_ = false;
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
      range.replaceKey("/S",
                       QPDFObjectHandle::newName(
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
  if (!Prepare(Format::kPdf, bookFolder, options, false, &source, &result)) return result;
  const auto failed = [&result](const QString& error) {
    result.error = error;
    return result;
  };
  const std::vector<Taken> pages = PagesOf(source.view, false);
  const double ppi = source.view.pixelsPerInch.value_or(options.defaultPixelsPerInch);

  // The book's check runs beside the writing, on a thread of its own, and the PDF takes its name
  // only once it says the book is whole. It leaves the pages the PDF holds to the PDF's own
  // check of the bytes it embeds, so that each of them is read and hashed once.
  std::map<QString, QByteArray> embedded;
  for (const Taken& page : pages) embedded.emplace(page.file, page.sha256);
  std::atomic<bool> stopCheck{false};
  Options checkOptions = options;
  checkOptions.progress = nullptr;
  checkOptions.cancel = &stopCheck;
  Result checkResult;
  std::atomic<bool> refused{false};
  std::future<bool> check = std::async(std::launch::async, [&] {
    const bool whole = Check(source, checkOptions, &checkResult, embedded);
    if (!whole) refused = true;  // the writing stops at its next picture
    return whole;
  });
  Aside aside(result.path, false);
  auto bytes = std::make_shared<PictureBytes>(source, options, pages, &refused);
  // Waits for the check; `stop` ends it early (a cancel). Answers whether the book is whole, and
  // fills result's error and problems when it is not.
  const auto checked = [&](bool stop) {
    if (stop) stopCheck = true;
    const bool whole = check.get();
    if (!whole && !stop) {
      result.error = checkResult.error;
      result.problems = checkResult.problems;
    }
    return whole;
  };
  // A user's cancel reaches the check too. A page whose bytes failed the PDF's own check makes
  // the whole check run over every page, for the list of what is wrong with the book.
  const auto failedWithCheck = [&](const QString& error) {
    const bool cancelled = Cancelled(options) || result.cancelled;
    if (checked(cancelled) || cancelled) {
      result.cancelled = cancelled;
      result.error = cancelled ? CancelledText() : error;
      if (!cancelled && bytes->PageFailed()) {
        Options fullOptions = options;
        fullOptions.progress = nullptr;
        Result full;
        if (!Check(source, fullOptions, &full)) {
          result.cancelled = full.cancelled;
          result.error = full.error;
          result.problems = full.problems;
        }
      }
    }
    return result;
  };

  try {
    QPDF pdf;
    pdf.emptyPDF();
    pdf.setSuppressWarnings(true);
    QPDFPageDocumentHelper document(pdf);
    for (const Taken& page : pages) {
      if (Cancelled(options)) return failedWithCheck(CancelledText());
      QString error;
      const std::optional<JpegFrame> frame = ReadFrame(source.folder + u'/' + page.file, &error);
      if (!frame) return failedWithCheck(error);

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
      bytes->Add(image.getObjGen(), static_cast<int>(&page - pages.data()));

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
    info.replaceKey("/CreationDate", QPDFObjectHandle::newString(
                                         QDateTime::currentDateTimeUtc()
                                             .toString(QStringLiteral("'D:'yyyyMMddHHmmss'Z'"))
                                             .toStdString()));
    pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(info));

    QPDFWriter writer(pdf, QFile::encodeName(aside.Path()).constData());
    // Every stream goes out as it is given: the pictures as their JPEG bytes, the drawings (a few
    // bytes each) plain. qpdf then asks for each picture's bytes once, not once more to weigh
    // compressing them.
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setCompressStreams(false);
    writer.write();
  } catch (const std::exception& e) {
    if (bytes->WasCancelled()) result.cancelled = true;
    return failedWithCheck(
        !bytes->Failure().isEmpty()
            ? bytes->Failure()
            : QStringLiteral("The PDF could not be written (%1); nothing was exported.")
                  .arg(QString::fromStdString(e.what())));
  }
  if (!bytes->Failure().isEmpty()) {
    result.cancelled = bytes->WasCancelled();
    return failedWithCheck(bytes->Failure());
  }
  // The book's check took the PDF's word for its pages: every one of them was checked.
  if (!bytes->AllChecked()) {
    return failedWithCheck(
        QStringLiteral("The PDF was written without some of its pages; nothing was exported."));
  }
  // qpdf closed the file; it is synced before it takes its name.
  const int fd = ::open(QFile::encodeName(aside.Path()).constData(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!synced) {
    return failedWithCheck(
        QStringLiteral("The PDF could not be saved to the disk; nothing was exported."));
  }
  if (Cancelled(options)) return failedWithCheck(CancelledText());
  if (!checked(false)) return result;
  if (Cancelled(options)) {
    result.cancelled = true;
    return failed(CancelledText());
  }
  if (QString error = aside.Commit(); !error.isEmpty()) return failed(error);
  return result;
}

}  // namespace parts
}  // namespace exports
