// Draws Quillory's title artwork and button icons with QPainter and writes them as PNG files:
//   quillory-artwork <output folder>
// The pictures are fully determined by this code (a fixed random seed), so running it again
// reproduces the committed files.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// The one base colour: the quill's gradient, the glow, the guide band and the tagline derive their
// shades from it, so changing it recolours them together.
const QColor seed(0x4F, 0x8E, 0xF7);
const QColor ink(0xE2, 0xE2, 0xE9);

// A feather quill whose tip points to the lower left, inside the given box.
QPainterPath quillPath(const QRectF& box) {
    // Turns fractions of the box into painter coordinates, with y growing downwards. In the
    // banner's box (40, 28, 160 × 180) the tip at (0.02, 0.98) lands on x = 40 + 3.2 = 43.2 and y
    // = 28 + 176.4 = 204.4.
    const auto at = [&box](double x, double y) {
        return QPointF(box.left() + x * box.width(), box.top() + y * box.height());
    };
    QPainterPath path;
    path.moveTo(at(0.02, 0.98));
    // The first curve climbs the upper edge to the far end, the second returns along the lower
    // edge, and the third narrows into the tip. It ends on the starting point, so the outline is
    // already closed before closeSubpath().
    path.cubicTo(at(0.20, 0.62), at(0.45, 0.22), at(0.98, 0.02));
    path.cubicTo(at(0.88, 0.38), at(0.62, 0.70), at(0.16, 0.88));
    path.cubicTo(at(0.26, 0.80), at(0.20, 0.84), at(0.02, 0.98));
    path.closeSubpath();
    return path;
}

void drawQuill(QPainter& painter, const QRectF& box, double alpha) {
    QLinearGradient fill(box.bottomLeft(), box.topRight());
    QColor deep = seed.darker(160);
    QColor light = seed.lighter(150);
    // Both stops get the same alpha, and the shaft and barbs scale theirs from it, so one argument
    // fades the whole quill evenly.
    deep.setAlphaF(alpha);
    light.setAlphaF(alpha);
    fill.setColorAt(0, deep);
    fill.setColorAt(1, light);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(quillPath(box));
    // The shaft and a few barbs.
    QColor shaft = ink;
    shaft.setAlphaF(0.8 * alpha);
    // The width follows the box but never drops below 1.5: a box 300 wide gives 3.3, one 160 wide
    // gives 1.8, and the floor takes over below 135.
    painter.setPen(QPen(shaft, std::max(1.5, box.width() / 90), Qt::SolidLine, Qt::RoundCap));
    // Without this the gradient brush would still be active and drawPath() would fill the area
    // between the open spine and its chord.
    painter.setBrush(Qt::NoBrush);
    QPainterPath spine;
    const auto at = [&box](double x, double y) {
        return QPointF(box.left() + x * box.width(), box.top() + y * box.height());
    };
    spine.moveTo(at(0.02, 0.98));
    spine.cubicTo(at(0.30, 0.62), at(0.55, 0.30), at(0.92, 0.07));
    painter.drawPath(spine);
    shaft.setAlphaF(0.35 * alpha);
    painter.setPen(QPen(shaft, std::max(1.0, box.width() / 160), Qt::SolidLine, Qt::RoundCap));
    // Starting at 0.35 leaves the part near the tip bare. Each barb begins on the shaft and runs
    // right and down in proportion to the box, by 30 and 19.8 pixels in a box of 300 × 330.
    for (double t = 0.35; t < 0.9; t += 0.11) {
        const QPointF from = spine.pointAtPercent(t);
        painter.drawLine(from, from + QPointF(box.width() * 0.10, box.height() * 0.06));
    }
}

// Paints from back to front: sky, glow, script lines, guide band, quill. The translucent layers
// tint what is already there, so the order shapes the result.
QImage titleScreen() {
    // A new QImage holds undefined pixels. The opaque sky covers all of them, so no clear is
    // needed and the format can do without alpha.
    QImage image(1200, 800, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, 800);
    sky.setColorAt(0, QColor(0x18, 0x1F, 0x2E));
    sky.setColorAt(1, QColor(0x0C, 0x0E, 0x12));
    painter.fillRect(image.rect(), sky);

    // Beyond the radius of 520 the gradient continues with its last, transparent stop, so filling
    // the whole image leaves the outer area as it was.
    QRadialGradient glow(QPointF(600, 230), 520);
    QColor glowColour = seed;
    glowColour.setAlphaF(0.32);
    glow.setColorAt(0, glowColour);
    glow.setColorAt(1, Qt::transparent);
    painter.fillRect(image.rect(), glow);

    // Lines of a script rolling upwards, brightest in the guide band.
    QRandomGenerator random(8);
    const double band = 800 * 0.35;
    for (double y = 40; y < 800; y += 34) {
        // Distance is a fraction of the image height. The line at y = 278 is 2 pixels from the
        // band at 280 and gets an alpha of about 0.2; at y = 788 the formula turns negative and
        // the floor of 0.03 keeps the line faintly visible.
        const double distance = std::abs(y - band) / 800;
        QColor line = ink;
        line.setAlphaF(std::max(0.03, 0.20 - distance * 0.45));
        painter.setPen(Qt::NoPen);
        painter.setBrush(line);
        // Each line starts at 120 to 179 and ends at 861 to 1080. The numbers come from one
        // sequence, so adding, removing or reordering a bounded() call changes the rest of the
        // picture after it.
        double x = 120 + random.bounded(60);
        const double end = 1080 - random.bounded(220);
        while (x < end) {
            const double word = 28 + random.bounded(90);
            // The last word is cut at the line's end: with x = 1000, end = 1030 and a word of 80,
            // the bar is 30 wide. Advancing by the uncut width then takes x past the end and stops
            // the loop.
            painter.drawRoundedRect(QRectF(x, y, std::min(word, end - x), 10), 5, 5);
            x += word + 14;
        }
    }
    QColor bandColour = seed;
    bandColour.setAlphaF(0.10);
    // The strip covers y from 266 to 304. It encloses the bar at 278 to 288 and misses its
    // neighbours, which start at 244 and 312.
    painter.fillRect(QRectF(0, band - 14, 1200, 38), bandColour);

    drawQuill(painter, QRectF(860, 430, 300, 330), 0.55);
    return image;
}

QImage banner() {
    QImage image(820, 236, QImage::Format_ARGB32_Premultiplied);
    // Clears the undefined pixels of the new image, which would otherwise show around the quill
    // and the text.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    drawQuill(painter, QRectF(40, 28, 160, 180), 1.0);

    QFont wordmark(QStringLiteral("DejaVu Sans"));
    // A size in pixels keeps the lettering independent of the screen's resolution setting, so it
    // fits the fixed rectangles.
    wordmark.setPixelSize(104);
    wordmark.setWeight(QFont::DemiBold);
    wordmark.setLetterSpacing(QFont::PercentageSpacing, 96);
    painter.setFont(wordmark);
    painter.setPen(ink);
    painter.drawText(QRectF(220, 20, 600, 150), Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("Quillory"));

    QFont tagline(QStringLiteral("DejaVu Sans"));
    tagline.setPixelSize(30);
    painter.setFont(tagline);
    painter.setPen(seed.lighter(130));
    painter.drawText(QRectF(226, 168, 600, 50), Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("the prompter that listens"));
    return image;
}

// Icons are drawn on a 48 × 48 grid in the light text colour.
QImage icon(const std::function<void(QPainter&)>& draw) {
    // Each icon gets its own image and painter, so a drawing function may change the pen, brush or
    // transform without restoring them; nothing carries over to the next icon.
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ink, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    draw(painter);
    return image;
}

void folder(QPainter& p) {
    QPainterPath path;
    path.moveTo(6, 14);
    path.lineTo(18, 14);
    path.lineTo(22, 18);
    path.lineTo(42, 18);
    path.lineTo(42, 38);
    path.lineTo(6, 38);
    path.closeSubpath();
    p.drawPath(path);
    p.drawLine(QPointF(6, 24), QPointF(42, 24));
}

void link(QPainter& p) {
    p.translate(24, 24);
    p.rotate(-45);
    // Radius 7 is half the height, which makes the ends fully round. The links span -19 to 1 and
    // -1 to 19, so they overlap by 2 units at the centre, and the rotation lays the chain from
    // lower left to upper right.
    p.drawRoundedRect(QRectF(-19, -7, 20, 14), 7, 7);
    p.drawRoundedRect(QRectF(-1, -7, 20, 14), 7, 7);
}

void note(QPainter& p) {
    QPainterPath page;
    page.moveTo(10, 6);
    page.lineTo(30, 6);
    page.lineTo(38, 14);
    page.lineTo(38, 42);
    page.lineTo(10, 42);
    page.closeSubpath();
    p.drawPath(page);
    for (double y : {20.0, 27.0, 34.0})
        p.drawLine(QPointF(16, y), QPointF(32, y));
}

void gear(QPainter& p) {
    p.translate(24, 24);
    // Eight turns of 45 degrees make a full circle, so the same upright stroke yields all the
    // teeth. They start at radius 13, on the rim drawn below.
    for (int i = 0; i < 8; ++i) {
        p.drawLine(QPointF(0, -13), QPointF(0, -19));
        p.rotate(45);
    }
    p.drawEllipse(QPointF(0, 0), 13, 13);
    p.drawEllipse(QPointF(0, 0), 5, 5);
}

void bin(QPainter& p) {
    p.drawLine(QPointF(8, 12), QPointF(40, 12));
    p.drawLine(QPointF(19, 12), QPointF(20, 6));
    p.drawLine(QPointF(20, 6), QPointF(28, 6));
    p.drawLine(QPointF(28, 6), QPointF(29, 12));
    QPainterPath body;
    body.moveTo(12, 12);
    body.lineTo(14, 42);
    body.lineTo(34, 42);
    body.lineTo(36, 12);
    // The path stays open at the top, where the lid's line at y = 12 already joins both sides.
    p.drawPath(body);
    p.drawLine(QPointF(21, 19), QPointF(21, 35));
    p.drawLine(QPointF(27, 19), QPointF(27, 35));
}

void back(QPainter& p) {
    p.drawLine(QPointF(40, 24), QPointF(9, 24));
    p.drawLine(QPointF(9, 24), QPointF(21, 12));
    p.drawLine(QPointF(9, 24), QPointF(21, 36));
}

void close(QPainter& p) {
    p.drawLine(QPointF(13, 13), QPointF(35, 35));
    p.drawLine(QPointF(35, 13), QPointF(13, 35));
}

void send(QPainter& p) {
    QPainterPath plane;
    plane.moveTo(6, 22);
    plane.lineTo(42, 7);
    plane.lineTo(29, 41);
    plane.lineTo(22, 27);
    plane.closeSubpath();
    p.drawPath(plane);
    p.drawLine(QPointF(22, 27), QPointF(42, 7));
}

void mic(QPainter& p) {
    p.drawRoundedRect(QRectF(17, 5, 14, 24), 7, 7);
    QPainterPath cup;
    cup.moveTo(11, 22);
    // The curve's lowest point is (22 + 3 · 38 + 3 · 38 + 22) / 8 = 34, which is where the stand
    // begins. Moving the control points means moving the stand too.
    cup.cubicTo(11, 38, 37, 38, 37, 22);
    p.drawPath(cup);
    p.drawLine(QPointF(24, 34), QPointF(24, 42));
    p.drawLine(QPointF(17, 42), QPointF(31, 42));
}

void stop(QPainter& p) {
    // The pen from icon() still outlines the filled square, adding 1.75 units on each side.
    p.setBrush(ink);
    p.drawRoundedRect(QRectF(13, 13, 22, 22), 3, 3);
}

void update(QPainter& p) {
    // A circular arrow around a downward arrow.
    p.drawArc(QRectF(8, 8, 32, 32), 60 * 16, 300 * 16);
    // The arc starts at 60 degrees, at x = 24 + 16 · cos 60° = 32 and y = 24 - 16 · sin 60° ≈
    // 10.1, so both strokes of the arrowhead meet its end. Angles passed to drawArc() are in
    // sixteenths of a degree.
    p.drawLine(QPointF(32, 10.1), QPointF(38, 6));
    p.drawLine(QPointF(32, 10.1), QPointF(37, 16));
    p.drawLine(QPointF(24, 16), QPointF(24, 31));
    p.drawLine(QPointF(18, 25), QPointF(24, 31));
    p.drawLine(QPointF(30, 25), QPointF(24, 31));
}

void mail(QPainter& p) {
    p.drawRoundedRect(QRectF(6, 11, 36, 26), 3, 3);
    p.drawLine(QPointF(7, 13), QPointF(24, 26));
    p.drawLine(QPointF(41, 13), QPointF(24, 26));
}

// A check mark in a filled green circle.
void check(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4A, 0xDE, 0x80));
    p.drawEllipse(QRectF(4, 4, 40, 40));
    // The disc was drawn without a pen, so the tick needs a new one to be visible.
    p.setPen(QPen(QColor(0x14, 0x16, 0x1A), 4.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath tick;
    tick.moveTo(14, 25);
    tick.lineTo(21, 32);
    tick.lineTo(34, 17);
    p.drawPath(tick);
}

bool write(const QImage& image, const QString& path) {
    // PNG is lossless, so the quality value affects only the file size and the compression effort,
    // not the pixels.
    if (image.save(path, "PNG", 9))
        return true;
    std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // Text drawing needs the application object. It also removes Qt's own options from argc, so
    // the count checked next covers only the tool's arguments.
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: quillory-artwork <output folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // Creates missing parent folders as well, and succeeds when the folder already exists.
    if (!QDir().mkpath(out.path()))
        return 1;
    bool ok = write(titleScreen(), out.filePath(QStringLiteral("QL-titleScreen-1200x800.png")));
    // write() stands to the left of && so that it runs even after an earlier failure. If the
    // banner cannot be saved, the icons are still written and the exit status is 1.
    ok = write(banner(), out.filePath(QStringLiteral("QL-logo-banner-820x236.png"))) && ok;
    // The text becomes part of the file name, so "gear" is written as icon-gear.png.
    const std::pair<const char*, void (*)(QPainter&)> icons[] = {
        {"folder", folder}, {"link", link},   {"note", note},  {"gear", gear}, {"bin", bin},
        {"back", back},     {"close", close}, {"send", send},  {"mic", mic},   {"stop", stop},
        {"update", update}, {"mail", mail},   {"check", check}};
    for (const auto& [name, draw] : icons)
        ok = write(icon(draw), out.filePath(QStringLiteral("icon-%1.png").arg(QLatin1String(name)))) && ok;
    return ok ? 0 : 1;
}
