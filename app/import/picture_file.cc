/*
 * Loads a picture file into an encoded picture with its pixel size, or into one that carries only
 * an error text. LoadPictureFile reads the whole file, sends drawings to RenderSvg and decodes the
 * rest with QImageReader; whatever is not kept in its own encoding ends in AsPng. Failures come
 * back as values through Failed. Qt's messages are silenced while a picture loads and while
 * TPictureEnvironment makes the application object.
 */
#include "app/import/picture_file.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace tarvalo {

namespace rt = platform::richtext;

namespace {

// Pictures are shown in a tutorial's column: a drawing asking for more is scaled down to this.
constexpr int kMaxRenderedSide = 2048;
// 32 MiB, compared with the file's size before its bytes are read into memory.
constexpr qint64 kMaxPictureBytes = 32 << 20;

rt::THtmlPicture Failed(const char* why) {
  rt::THtmlPicture picture;
  picture.Error = why;
  return picture;
}

rt::THtmlPicture Encoded(rt::PictureKind kind, const QByteArray& bytes, QSize size) {
  rt::THtmlPicture picture;
  picture.Kind = kind;
  picture.Bytes.assign(bytes.begin(), bytes.end());
  picture.WidthPixels = size.width();
  picture.HeightPixels = size.height();
  return picture;
}

rt::THtmlPicture AsPng(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return Failed("cannot be turned into PNG");
  return Encoded(rt::PictureKind::Png, bytes, image.size());
}

rt::THtmlPicture RenderSvg(const QByteArray& bytes) {
  QSvgRenderer renderer(bytes);
  if (!renderer.isValid()) return Failed("does not decode");
  QSize size = renderer.defaultSize();
  // A drawing that states no usable size still needs a canvas.
  if (size.isEmpty()) size = QSize(200, 200);
  // The longer side becomes 2048 and the ratio stays: 4096 x 1024 is rendered at 2048 x 512.
  if (size.width() > kMaxRenderedSide || size.height() > kMaxRenderedSide)
    size.scale(kMaxRenderedSide, kMaxRenderedSide, Qt::KeepAspectRatio);
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, which would show wherever the drawing paints nothing.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  renderer.render(&painter);
  painter.end();
  return AsPng(image);
}

bool LooksLikeSvg(const std::filesystem::path& file, const QByteArray& bytes) {
  std::string extension = file.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
  // The extension decides for ".svgz", whose compressed bytes do not show the tag; the search
  // finds drawings under other names.
  return extension == ".svg" || extension == ".svgz" || bytes.left(256).contains("<svg");
}

// Qt's image readers tell of a picture that fails on standard error ("libpng error: ...");
// the import names the picture and the page in its own warning instead.
class TQuietQt {
 public:
  // The handler is global to the process, so the previous one is kept and put back by the
  // destructor.
  TQuietQt() : previous_(qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {})) {}
  ~TQuietQt() { qInstallMessageHandler(previous_); }
  TQuietQt(const TQuietQt&) = delete;
  TQuietQt& operator=(const TQuietQt&) = delete;

 private:
  QtMessageHandler previous_;
};

}  // namespace

TPictureEnvironment::TPictureEnvironment() {
  if (QCoreApplication::instance()) return;
  // Must be set before the application object is made, which picks its platform then; a value from
  // the user wins.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  TQuietQt quiet;
  // QGuiApplication keeps references to argc_ and argv_, so they are members declared before
  // application_ and outlive it.
  application_ = std::make_unique<QGuiApplication>(argc_, argv_);
}

TPictureEnvironment::~TPictureEnvironment() = default;

rt::THtmlPicture LoadPictureFile(const std::filesystem::path& file) {
  TQuietQt quiet;
  QFile in(QString::fromStdString(file.string()));
  if (!in.open(QIODevice::ReadOnly)) return Failed("cannot be read");
  if (in.size() > kMaxPictureBytes) return Failed("is too large");
  QByteArray bytes = in.readAll();
  if (LooksLikeSvg(file, bytes)) return RenderSvg(bytes);
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer);
  QByteArray format = reader.format();
  QImage image = reader.read();
  if (image.isNull()) return Failed("does not decode");
  // The format comes from the content, as the reader sees only a buffer: a JPEG named ".png" is
  // kept as JPEG. The decoded image serves here only as proof and for its size.
  if (format == "png") return Encoded(rt::PictureKind::Png, bytes, image.size());
  if (format == "jpeg" || format == "jpg") return Encoded(rt::PictureKind::Jpeg, bytes, image.size());
  return AsPng(image);
}

}  // namespace tarvalo
