// Writes the application icon as PNG files for the icon theme: the 32 by 32
// picture itself, and that picture scaled up pixel for pixel so it stays crisp.

#include "pikkumerkki.xpm"

#include <QDir>
#include <QImage>
#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-DIRECTORY\n", argv[0]);
        return 2;
    }
    const QImage icon(pikkumerkki_xpm);
    if (icon.size() != QSize(32, 32))
        return 1;
    const QDir out(QString::fromLocal8Bit(argv[1]));
    for (int size : {32, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        if (!out.mkpath(folder))
            return 1;
        const QImage scaled
            = icon.convertToFormat(QImage::Format_ARGB32)
                  .scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        if (!scaled.save(out.filePath(folder + QStringLiteral("/" PIKKUMERKKI_APP_ID ".png"))))
            return 1;
    }
    return 0;
}
