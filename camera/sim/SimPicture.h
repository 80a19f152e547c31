// Paginor Capture. The pictures of the simulated cameras: photographs of a book page.
#pragma once

#include <QImage>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>

namespace sim {

// The comment a rig picture carries: "<camera name> #<serial, six digits>".
std::string PictureComment(const std::string& cameraName, std::uint32_t serial);

// What a fault of the rig does to one picture. Faults combine: a picture can be both blurred and
// dark.
struct PictureFault {
  int blurRadius = 0;       // box blur radius in pixels at full size; 0 for none
  double darkFactor = 1.0;  // every value scaled by it; 1 for none
  bool samePage = false;    // the page of the previous picture again (an unturned page)
  bool Any() const { return blurRadius > 0 || darkFactor != 1.0 || samePage; }
};

// The pictures of one camera: a book page photographed with the camera turned a quarter, the
// page's top to the right of the picture for a camera at the left page and to the left for one
// at the right page. The page shows its text, margins, a page number, and the camera's name
// and the picture's serial number in large type; the JPEG comment holds PictureComment().
// Each picture is the next page of the book: the lower part of the text (its paragraphs, and
// where a chapter ends) differs from page to page, so that consecutive pages are told apart as
// a book's are; a `samePage` fault photographs the previous page again.
//
// Making a large picture takes a while (mostly the JPEG encoder), so the maker keeps the drawn
// page, stamps each picture's own serial on it, and encodes the next picture ahead on a worker
// thread. Its functions are called from one thread (the rig's); the work runs on another. Without
// `stampEach`, the page is encoded once and each picture is that encoding with its own comment;
// the drawn page is then let go once encoded (drawn again only for a picture a fault spoils).
// With `hashEach`, each picture's SHA-256 is worked out as it is made, ahead with the picture.
class PictureMaker {
 public:
  PictureMaker(std::string cameraName, bool leftPage, int width, int height, bool stampEach = true,
               bool hashEach = false);
  // Waits for an encoding under way.
  ~PictureMaker();

  // Starts making picture `serial` on a worker thread, unless it is made or under way.
  void Prepare(std::uint32_t serial);
  // Picture `serial`: the one prepared when it is that one and no fault spoils it (waiting for
  // it when it is still under way), otherwise made now. `sha256`, when given, gets the
  // picture's SHA-256 in hex when the maker hashes each picture, else nothing.
  std::shared_ptr<const std::string> Take(std::uint32_t serial, const PictureFault& fault = {},
                                          std::string* sha256 = nullptr);
  // Lets go of the drawn page and of the picture made ahead, for a camera that is unplugged,
  // on the worker thread (without waiting for work under way). The next picture draws its page
  // afresh: the same page of the book it would have shown.
  void Release();
  // The bytes held now: the drawn page and its stamp area, the page encoded once, and the
  // picture made ahead once it is made.
  std::size_t HeldBytes() const;

 private:
  // The book's page that picture `serial` shows: pages advance with the serial, less the
  // pictures that repeated a page.
  std::uint32_t PageOf(std::uint32_t serial) const { return serial - repeats_; }
  // A picture made, with its SHA-256 in hex when the maker hashes each picture.
  struct Made {
    std::shared_ptr<const std::string> bytes;
    std::string sha256;
  };
  Made Make(std::uint32_t serial, std::uint32_t pageNumber, const PictureFault& fault);
  std::shared_ptr<const std::string> Picture(std::uint32_t serial, std::uint32_t pageNumber,
                                             const PictureFault& fault);
  // Draws the page afresh, as the pictures without a stamp of their own show it.
  void DrawUnstampedPage();

  const std::string name_;
  const bool leftPage_;
  const int width_;
  const int height_;
  const bool stampEach_;
  const bool hashEach_;
  std::string encoded_;           // the page encoded once, when not stamped each time
  mutable std::mutex pageMutex_;  // the drawn page is stamped by one picture at a time
  QImage page_;
  QImage blank_;                 // the stamp area of the drawn page, before any stamp
  std::uint32_t drawnPage_ = 0;  // the book's page that page_ shows
  std::uint32_t repeats_ = 0;    // pictures that repeated their previous page (rig thread)
  std::uint32_t preparedSerial_ = 0;
  std::shared_future<Made> prepared_;
};

// The JPEG with its first comment (COM segment) replaced by `comment`; unchanged when it has none.
std::string WithComment(const std::string& jpeg, const std::string& comment);

// One picture made from scratch (for tests and benchmarks that need no maker): page
// `serial` of the book, spoilt by `fault` (whose samePage means nothing here).
std::string MakePicture(const std::string& cameraName, bool leftPage, std::uint32_t serial,
                        int width, int height, const PictureFault& fault = {});

}  // namespace sim
