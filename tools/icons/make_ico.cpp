// Renders an SVG drawing into a Windows icon file with six images: 256 pixels
// as PNG, then 128, 64, 48, 32 and 16 pixels as 32-bit bitmaps with an alpha
// channel and the 1-bit transparency mask.
//
// Usage: make_ico <drawing.svg> <icon.ico>
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>

#include <cstdio>
#include <vector>

namespace {

// main renders in this order and looks up each edge by index again for the directory, so both must
// follow the same sequence.
constexpr int kSizes[] = {256, 128, 64, 48, 32, 16};

// Appends the value low byte first whatever the host's byte order, as the icon format wants.
void put16(QByteArray& out, quint16 v)
{
    const auto le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

void put32(QByteArray& out, quint32 v)
{
    const auto le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

QImage render(QSvgRenderer& drawing, int edge)
{
    QImage image(edge, edge, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and what the drawing leaves uncovered must be
    // transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawing.render(&painter, QRectF(0, 0, edge, edge));
    painter.end();
    // Painting uses premultiplied colours, but the icon bitmaps store straight alpha, so the
    // pixels are converted before bitmap_of reads them.
    return image.convertToFormat(QImage::Format_ARGB32);
}

QByteArray png_of(const QImage& image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// BITMAPINFOHEADER, the pixels bottom-up as BGRA, then the AND mask (1 where
// the pixel is fully transparent), each mask row padded to 4 bytes.
QByteArray bitmap_of(const QImage& image)
{
    const int edge = image.width();
    // Rows are rounded up to whole 32-bit words: 16 pixels take 4 bytes, 48 pixels take 8 rather
    // than 6.
    const int mask_row = ((edge + 31) / 32) * 4;
    QByteArray out;
    put32(out, 40);
    put32(out, quint32(edge));
    // In an icon the height counts the colour rows and the mask rows together, so a 32 pixel image
    // states 64.
    put32(out, quint32(edge * 2));
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);
    // Colour bytes plus mask bytes: for an edge of 16 that is 1024 + 64 = 1088.
    put32(out, quint32(edge * edge * 4 + mask_row * edge));
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    for (int y = edge - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < edge; ++x) put32(out, line[x]);  // ARGB32 little-endian is B,G,R,A
    }
    for (int y = edge - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QByteArray row(mask_row, '\0');
        // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x20 in byte 1.
        for (int x = 0; x < edge; ++x)
            if (qAlpha(line[x]) == 0) row[x / 8] = char(uchar(row[x / 8]) | (0x80 >> (x % 8)));
        out.append(row);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_ico <drawing.svg> <icon.ico>\n");
        return 2;
    }
    QSvgRenderer drawing{QString::fromLocal8Bit(argv[1])};
    if (!drawing.isValid()) {
        std::fprintf(stderr, "make_ico: cannot read %s\n", argv[1]);
        return 1;
    }

    std::vector<QByteArray> images;
    for (const int edge : kSizes) {
        const QImage image = render(drawing, edge);
        images.push_back(edge == 256 ? png_of(image) : bitmap_of(image));
    }

    QByteArray ico;
    put16(ico, 0);
    put16(ico, 1);
    put16(ico, quint16(images.size()));
    // Image data starts after the 6-byte header and one 16-byte entry per image, at 102 for six
    // images.
    quint32 offset = 6 + 16 * quint32(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int edge = kSizes[i];
        // Width and height have one byte each, and 0 stands for 256.
        ico.append(char(edge >= 256 ? 0 : edge));
        ico.append(char(edge >= 256 ? 0 : edge));
        ico.append('\0');  // colour count
        ico.append('\0');  // reserved
        put16(ico, 1);     // planes
        put16(ico, 32);    // bits per pixel
        put32(ico, quint32(images[i].size()));
        put32(ico, offset);
        // Offsets assume the images follow one another without gaps, in the order the loop below
        // appends them.
        offset += quint32(images[i].size());
    }
    for (const QByteArray& image : images) ico.append(image);

    QFile out(QString::fromLocal8Bit(argv[2]));
    // A write that takes fewer bytes than the icon has counts as a failure too.
    if (!out.open(QIODevice::WriteOnly) || out.write(ico) != ico.size()) {
        std::fprintf(stderr, "make_ico: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
