// Writes the application icon for the icon theme: a PNG at each size a desktop
// asks for and a scalable SVG, all drawn from the one 32 by 32 picture without
// blurring. Each pixel of the picture becomes a square block of whole pixels,
// as large as the size allows, centred; at the sizes under 32, each pixel of a
// half-size picture stands for a block of 2 by 2, in the colour that most of
// the block has (a tie goes to the darker colour, so the lines and the frame
// stay). The SVG draws the same pixels as squares of one unit.

#include "pikkumerkki.xpm"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <cstdio>

namespace {

constexpr int PictureSize = 32;

// The darker of two colours comes first; transparent is the lightest of all.
bool Darker(QRgb a, QRgb b)
{
    const auto weight = [](QRgb c) { return qAlpha(c) ? qGray(c) : 256; };
    return weight(a) < weight(b);
}

QImage HalfSize(const QImage &picture)
{
    QImage half(picture.width() / 2, picture.height() / 2, QImage::Format_ARGB32);
    for (int y = 0; y < half.height(); ++y) {
        for (int x = 0; x < half.width(); ++x) {
            QMap<QRgb, int> count;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    ++count[picture.pixel(2 * x + dx, 2 * y + dy)];
            QRgb chosen = count.firstKey();
            for (auto it = count.cbegin(); it != count.cend(); ++it) {
                if (it.value() > count[chosen]
                    || (it.value() == count[chosen] && Darker(it.key(), chosen)))
                    chosen = it.key();
            }
            half.setPixel(x, y, chosen);
        }
    }
    return half;
}

// The picture at the size: each pixel a square block of whole pixels, centred.
QImage AtSize(const QImage &picture, const QImage &half, int size)
{
    const QImage &source = size < picture.width() ? half : picture;
    const int block = size / source.width();
    const int margin = (size - block * source.width()) / 2;
    QImage icon(size, size, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int sx = (x - margin) / block, sy = (y - margin) / block;
            if (x >= margin && y >= margin && sx < source.width() && sy < source.height())
                icon.setPixel(x, y, source.pixel(sx, sy));
        }
    }
    return icon;
}

// One path for each colour, each horizontal run of its pixels one rectangle.
QByteArray Svg(const QImage &picture)
{
    QMap<QRgb, QByteArray> paths;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width();) {
            const QRgb colour = picture.pixel(x, y);
            int end = x + 1;
            while (end < picture.width() && picture.pixel(end, y) == colour)
                ++end;
            if (qAlpha(colour))
                paths[colour]
                    += QStringLiteral("M%1 %2h%3v1h-%3z").arg(x).arg(y).arg(end - x).toLatin1();
            x = end;
        }
    }
    QByteArray svg = QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" viewBox=\"0 0 32 32\""
        " shape-rendering=\"crispEdges\">\n");
    for (auto it = paths.cbegin(); it != paths.cend(); ++it) {
        svg += "<path fill=\"" + QColor(it.key()).name().toLatin1() + "\" d=\"" + it.value()
            + "\"/>\n";
    }
    return svg + "</svg>\n";
}

bool Write(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-DIRECTORY\n", argv[0]);
        return 2;
    }
    const QImage picture = QImage(pikkumerkki_xpm).convertToFormat(QImage::Format_ARGB32);
    if (picture.size() != QSize(PictureSize, PictureSize))
        return 1;
    const QImage half = HalfSize(picture);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QString name = QStringLiteral(PIKKUMERKKI_APP_ID);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        if (!out.mkpath(folder)
            || !AtSize(picture, half, size).save(out.filePath(folder + '/' + name + ".png")))
            return 1;
    }
    return out.mkpath(QStringLiteral("scalable/apps"))
            && Write(out.filePath("scalable/apps/" + name + ".svg"), Svg(picture))
        ? 0
        : 1;
}
