// Compares the committed icon with the one drawn at build time:
//   CompareIcon <committed.png> <drawn.png>
// Antialiasing rounds differently on different processors (the raster
// engine picks its SIMD path at run time), so a channel may differ by a
// step or two; a different drawing differs by far more.
#include <algorithm>
#include <QImage>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kChannelTolerance = 2;

int ChannelDiff(QRgb a, QRgb b)
{
    const int d[] = {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b),
                     qAlpha(a) - qAlpha(b)};
    int worst = 0;
    for (int v : d)
        worst = std::max(worst, std::abs(v));
    return worst;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: CompareIcon <committed.png> <drawn.png>\n");
        return 2;
    }
    const QImage committed = QImage(argv[1]).convertToFormat(QImage::Format_ARGB32);
    const QImage drawn = QImage(argv[2]).convertToFormat(QImage::Format_ARGB32);
    if (committed.isNull() || drawn.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", committed.isNull() ? argv[1] : argv[2]);
        return 2;
    }
    if (committed.size() != drawn.size()) {
        std::fprintf(stderr, "sizes differ: %dx%d committed, %dx%d drawn\n", committed.width(),
                     committed.height(), drawn.width(), drawn.height());
        return 1;
    }
    int worst = 0;
    long off = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const int d = ChannelDiff(committed.pixel(x, y), drawn.pixel(x, y));
            worst = std::max(worst, d);
            if (d > kChannelTolerance)
                ++off;
        }
    }
    std::printf("largest channel difference %d, pixels beyond %d: %ld\n", worst, kChannelTolerance,
                off);
    return off == 0 ? 0 : 1;
}
