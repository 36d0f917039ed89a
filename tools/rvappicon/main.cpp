// rvappicon: the program's icon for the desktop's icon theme, at each size
// the theme is usually looked up at, made from one picture at build time.
//
//   rvappicon <picture.png> <name> <folder> <size>...
// writes <folder>/<size>x<size>/apps/<name>.png for each size.
#include <QDir>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fputs("usage: rvappicon <picture.png> <name> <folder> <size>...\n", stderr);
    return 2;
  }
  const QImage picture(QString::fromLocal8Bit(argv[1]));
  if (picture.isNull() || picture.width() != picture.height()) {
    std::fprintf(stderr, "rvappicon: error: %s is no square picture that can be read\n", argv[1]);
    return 1;
  }
  for (int i = 4; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size <= 0) {
      std::fprintf(stderr, "rvappicon: error: %s is no size\n", argv[i]);
      return 2;
    }
    // Whole multiples keep the picture's pixels sharp; other sizes are
    // smoothed.
    const bool whole = size % picture.width() == 0;
    const QImage icon = picture.convertToFormat(QImage::Format_ARGB32).scaled(
        size, size, Qt::IgnoreAspectRatio, whole ? Qt::FastTransformation : Qt::SmoothTransformation);
    const QString folder = QString::fromLocal8Bit(argv[3]) + QString("/%1x%1/apps").arg(size);
    const QString file = folder + "/" + QString::fromLocal8Bit(argv[2]) + ".png";
    if (!QDir().mkpath(folder) || !icon.save(file, "PNG")) {
      std::fprintf(stderr, "rvappicon: error: cannot write %s\n", file.toLocal8Bit().constData());
      return 1;
    }
  }
  return 0;
}
