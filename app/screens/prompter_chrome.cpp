/*
 * Lays out, paints and hit-tests the controls over the script. The bottom row comes from footer(),
 * which derives the bar's place and scale and the help's size from the window, the fonts and the
 * rate setting; painting and hitTest both call it, so a click lands on what was drawn. Within the
 * bar, controlRect gives places at the bar's own size: paintControlBar scales them to the screen
 * and hitTest maps a click back. The rate setting changes the bar's width and the help, so it must
 * be the same when painting and when testing a click.
 */
#include "prompter_chrome.h"

#include "models/skins.h"
#include "remote/remote_control.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr double buttonSize = 34;
constexpr double iconSize = 18;
constexpr double swatchSize = 20;
// Space on each side of a swatch: its slot is 20 + 2 × 3.5 = 27 wide, and the whole slot takes
// clicks, not just the circle.
constexpr double swatchMargin = 3.5;
constexpr double groupGap = 8;
constexpr double barPadding = 6;
constexpr double barBottom = 26;
// The bar's width, the places after the swatches, the painting and the hit test all follow this
// count, but the help's "1–6 skins" is written by hand and has to be changed with it.
constexpr int skinCount = 6;
constexpr double helpMargin = 26;
constexpr double helpGap = 24;
constexpr double scrimPaddingX = 10;
constexpr double scrimPaddingY = 6;
// The help's font sizes, largest first: its natural size and how far it may shrink.
constexpr std::array<int, 3> helpPixelSizes{12, 11, 10};
// The share of the window's height the footer may take, so that it stays below the band.
constexpr double footerShare = 0.25;

// Keeps the alpha byte, which the QColor constructor taking a QRgb would drop: 0x99000000 is black
// at 60 percent.
QColor argb(quint32 value) {
    return QColor::fromRgba(value);
}

// Sized in pixels, not points, so that the text keeps its proportion to the fixed button and
// margin sizes whatever the screen's DPI.
QFont chromeFont(int pixelSize) {
    QFont font;
    font.setPixelSize(pixelSize);
    return font;
}

using HelpWidths = std::array<double, helpPixelSizes.size()>;

// For each font size, takes the widest line, rounded up to a whole pixel. paintHelp draws into a
// box of exactly this width with word wrap on, so a width short by a fraction could break a line
// and give the text a third one.
HelpWidths measureHelp(const QString& text) {
    HelpWidths measured{};
    for (std::size_t i = 0; i < helpPixelSizes.size(); ++i) {
        const QFontMetricsF metrics(chromeFont(helpPixelSizes[i]));
        // Measured as the text will be laid out, which may differ a little from the sum of
        // the glyphs' advances.
        const QRectF unbounded(0, 0, 1e6, 1e6);
        for (const QString& line : text.split(u'\n'))
            measured[i] = std::max(measured[i], std::ceil(metrics.boundingRect(unbounded, 0, line).width()));
    }
    return measured;
}

// The width of the longer help line at each of helpPixelSizes.
const HelpWidths& helpWidths(bool rateControls) {
    // Measured once, at the first call, and kept, as footer() asks for these widths at every paint
    // and hit test. A default font changed later is not measured again.
    static const HelpWidths plain = measureHelp(PrompterChrome::helpText(false));
    static const HelpWidths withRate = measureHelp(PrompterChrome::helpText(true));
    return rateControls ? withRate : plain;
}

QRectF scrimAround(const QRectF& text) {
    return text.adjusted(-scrimPaddingX, -scrimPaddingY, scrimPaddingX, scrimPaddingY);
}

// Draws a control's symbol in an 18 pixel square centred in its button, which leaves 8 pixels
// around it in a button of 34. Only playPause looks at live: two bars while live, a triangle
// otherwise. The cases change pen, brush and font freely because the painter is saved and restored
// around them.
void paintIcon(QPainter& painter, const QRectF& button, PrompterChrome::Control control, const QColor& color,
               bool live) {
    const QRectF icon(button.center() - QPointF(iconSize / 2, iconSize / 2), QSizeF(iconSize, iconSize));
    painter.save();
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const double l = icon.left(), t = icon.top(), r = icon.right(), b = icon.bottom();
    switch (control) {
    case PrompterChrome::Control::close:
        painter.drawLine(QPointF(l + 3, t + 3), QPointF(r - 3, b - 3));
        painter.drawLine(QPointF(r - 3, t + 3), QPointF(l + 3, b - 3));
        break;
    case PrompterChrome::Control::playPause:
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        if (live) {
            painter.drawRect(QRectF(l + 4, t + 3, 3.5, iconSize - 6));
            painter.drawRect(QRectF(r - 7.5, t + 3, 3.5, iconSize - 6));
        } else {
            painter.drawPolygon(
                QPolygonF{QPointF(l + 5, t + 2), QPointF(r - 2, icon.center().y()), QPointF(l + 5, b - 2)});
        }
        break;
    case PrompterChrome::Control::fontDown:
    case PrompterChrome::Control::fontUp: {
        QFont font = chromeFont(control == PrompterChrome::Control::fontUp ? 16 : 12);
        font.setBold(true);
        painter.setFont(font);
        // The letter's box ends 10.6 pixels from the icon's left and the sign begins at 11.5, so
        // the two don't touch.
        painter.drawText(QRectF(l - 2, t, iconSize * 0.7, iconSize), Qt::AlignCenter, QStringLiteral("A"));
        const QPointF sign(r - 3.5, t + 5);
        painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(sign - QPointF(3, 0), sign + QPointF(3, 0));
        if (control == PrompterChrome::Control::fontUp)
            painter.drawLine(sign - QPointF(0, 3), sign + QPointF(0, 3));
        break;
    }
    case PrompterChrome::Control::mirror: {
        const double mid = icon.center().x();
        painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolygon(
            QPolygonF{QPointF(mid - 2.5, t + 2), QPointF(mid - 2.5, b - 2), QPointF(l + 1, b - 2)});
        painter.setBrush(color);
        painter.drawPolygon(
            QPolygonF{QPointF(mid + 2.5, t + 2), QPointF(mid + 2.5, b - 2), QPointF(r - 1, b - 2)});
        painter.setPen(QPen(color, 1.2, Qt::DashLine));
        painter.drawLine(QPointF(mid, t), QPointF(mid, b));
        break;
    }
    case PrompterChrome::Control::rateDown:
    case PrompterChrome::Control::rateUp: {
        QFont sign = chromeFont(16);
        sign.setBold(true);
        painter.setFont(sign);
        // The sign is raised by 4 pixels to leave room for the small "wpm" below it, whose box is
        // wider than the icon by 4 on each side.
        painter.drawText(QRectF(l, t - 4, iconSize, iconSize), Qt::AlignCenter,
                         control == PrompterChrome::Control::rateUp ? QStringLiteral("+")
                                                                    : QStringLiteral("−"));
        painter.setFont(chromeFont(8));
        painter.drawText(QRectF(l - 4, b - 8, iconSize + 8, 10), Qt::AlignCenter, QStringLiteral("wpm"));
        break;
    }
    // A swatch has no symbol; paintSwatch draws it from its skin's colours.
    case PrompterChrome::Control::swatch:
        break;
    }
    painter.restore();
}

void paintSwatch(QPainter& painter, const QRectF& area, const Skin& skin, bool selected) {
    const QRectF circle(area.center() - QPointF(swatchSize / 2, swatchSize / 2),
                        QSizeF(swatchSize, swatchSize));
    QLinearGradient split(circle.topLeft(), circle.bottomRight());
    split.setColorAt(0, skin.textColor);
    split.setColorAt(0.5, skin.textColor);
    split.setColorAt(0.5, skin.backgroundColor);
    split.setColorAt(1, skin.backgroundColor);
    painter.save();
    painter.setBrush(split);
    // The outline is centred on the path it follows, so the circle is inset by half its thickness.
    // The selected swatch's thicker ring then grows inwards, and both kinds keep an outer diameter
    // of 20.
    const double border = selected ? 2 : 1;
    painter.setPen(QPen(selected ? QColor(Qt::white) : argb(0x40FFFFFF), border));
    painter.drawEllipse(circle.adjusted(border / 2, border / 2, -border / 2, -border / 2));
    painter.restore();
}

} // namespace

// Both variants hold exactly one line break, the one that opens the voice part. footer() reserves
// the height of two lines, so another break here needs a change there. The returned reference
// stays valid, as the strings are static.
const QString& PrompterChrome::helpText(bool rateControls) {
    static const QString voice = QStringLiteral(
        "\nvoice: \"teleprompter\" + pause · resume · back · forward · previous/next sentence · "
        "page up/down · font larger/smaller · reset");
    static const QString text =
        QStringLiteral("space pause · arrows + PgUp/PgDn navigate (paused) / nudge (live) · +/- font size · "
                       "M mirror · 1–6 skins · esc exit") +
        voice;
    static const QString withRate =
        QStringLiteral("space pause · arrows + PgUp/PgDn navigate (paused) / nudge (live) · +/- font size · "
                       "[ ] scroll rate · M mirror · 1–6 skins · esc exit") +
        voice;
    return rateControls ? withRate : text;
}

// The bar at scale 1: 12 of padding, 170 for five buttons, 16 for two gaps and 162 for six
// swatches make 360. The rate buttons add 8 + 68, which gives 436. The height is 34 + 12 = 46.
// These sums must match the places controlRect gives, or the last button would miss the right
// padding.
QSizeF PrompterChrome::barSize() const {
    const double rate = m_rateControls ? groupGap + 2 * buttonSize : 0;
    return {2 * barPadding + 5 * buttonSize + 2 * groupGap + skinCount * (swatchSize + 2 * swatchMargin) +
                rate,
            buttonSize + 2 * barPadding};
}

// Tries three layouts in turn and returns the first that fits: the help beside the bar, the help
// above it, the bar alone. The first two go from the largest font down, so a small help beside the
// bar wins over a larger one above it. The last needs no test, so there is a result for every
// window size.
PrompterChrome::Footer PrompterChrome::footer(const QSizeF& screen) const {
    const QSizeF bar = barSize();
    const double barTop = screen.height() - barBottom - bar.height();
    const double centred = (screen.width() - bar.width()) / 2;
    const double rightmost = screen.width() - helpMargin - bar.width();
    // barBottom and helpMargin are both 26, so the help's text and the bar beside it end at the
    // same height.
    const double helpBottom = screen.height() - helpMargin;
    for (std::size_t i = 0; i < helpPixelSizes.size(); ++i) {
        const double width = helpWidths(m_rateControls)[i];
        // The bar stays centred until the help needs the room. In a window 1280 wide the bar of
        // 360 is centred at 460: a help 400 wide needs it to start at 450 or later, so nothing
        // moves, while one 500 wide pushes it to 550. The limit is 894, which a help of up to 844
        // can meet.
        const double barLeft = std::max(centred, helpMargin + width + helpGap);
        if (barLeft > rightmost)
            continue;
        const double height = 2 * QFontMetricsF(chromeFont(helpPixelSizes[i])).lineSpacing();
        const QRectF help(helpMargin, helpBottom - height, width, height);
        return {QRectF(QPointF(barLeft, barTop), bar), 1, true, help, scrimAround(help), helpPixelSizes[i]};
    }
    // Above the centred bar, in the largest size whose lines fit the width, as long as the
    // footer keeps to its share of the height.
    const double available = screen.width() - 2 * helpMargin;
    for (std::size_t i = 0; i < helpPixelSizes.size(); ++i) {
        const double width = helpWidths(m_rateControls)[i];
        const double height = 2 * QFontMetricsF(chromeFont(helpPixelSizes[i])).lineSpacing();
        // Leaves 12 pixels between the scrim and the bar, the scrim reaching 6 below the text. In
        // a window 720 high the bar starts at 648, so the text ends at 630 and the scrim at 636.
        const QRectF help(helpMargin, barTop - helpGap / 2 - scrimPaddingY - height, width, height);
        // The scrim counts as part of the footer: in a window 720 high its top may not lie above
        // 540. A smaller font is both narrower and lower, so the next size may still pass.
        if (width > available || scrimAround(help).top() < (1 - footerShare) * screen.height())
            continue;
        return {QRectF(QPointF(centred, barTop), bar), 1, true, help, scrimAround(help), helpPixelSizes[i]};
    }
    // Without the help; the bar drawn smaller where it is wider than the window or taller than
    // the footer's share.
    const double scale = std::clamp(std::min((screen.width() - 2 * helpMargin) / bar.width(),
                                             footerShare * screen.height() / (bar.height() + barBottom)),
                                    0.0, 1.0);
    // The space under the bar shrinks along with it, which is why the height limit is set against
    // 46 + 26 = 72. For a window 800 by 200 that gets this far, the quarter is 50 and the scale 50
    // / 72, about 0.69. A window no wider than its two margins gives 0.
    const QSizeF shown = bar * scale;
    const QPointF topLeft((screen.width() - shown.width()) / 2,
                          screen.height() - scale * barBottom - shown.height());
    // The font size is set even without the help, because paintRemote writes its text in it.
    return {QRectF(topLeft, shown), scale, false, {}, {}, helpPixelSizes.back()};
}

// Walks the bar from the left: close at 6, playPause at 40, then after a gap the swatches from 82.
// The skin index matters only for a swatch and must be a real one there, as the default of -1
// would land on the buttons before it.
QRectF PrompterChrome::controlRect(Control control, int skin) const {
    double x = barPadding;
    const double y = barPadding;
    const double swatchWidth = swatchSize + 2 * swatchMargin;
    const QSizeF button(buttonSize, buttonSize);
    switch (control) {
    case Control::close:
        return {QPointF(x, y), button};
    case Control::playPause:
        return {QPointF(x + buttonSize, y), button};
    case Control::swatch:
        return {QPointF(x + 2 * buttonSize + groupGap + skin * swatchWidth, y),
                QSizeF(swatchWidth, buttonSize)};
    default:
        break;
    }
    // Past the swatches and the gaps on both sides of them: 6 + 68 + 16 + 162 = 252. From there
    // fontDown is at 252, fontUp at 286 and mirror at 320, then after one more gap rateDown at 362
    // and rateUp at 396.
    x += 2 * buttonSize + 2 * groupGap + skinCount * swatchWidth;
    switch (control) {
    case Control::fontDown:
        return {QPointF(x, y), button};
    case Control::fontUp:
        return {QPointF(x + buttonSize, y), button};
    case Control::rateDown:
        return {QPointF(x + 3 * buttonSize + groupGap, y), button};
    case Control::rateUp:
        return {QPointF(x + 4 * buttonSize + groupGap, y), button};
    default:
        // Only mirror gets here, as the other controls have returned above.
        return {QPointF(x + 2 * buttonSize, y), button};
    }
}

// Finds the control by trying the rectangles in turn. Neighbouring buttons share an edge and
// contains() counts edges as inside, so on a shared edge the one tried first wins. The padding and
// the gaps belong to no control and give no hit.
std::optional<PrompterChrome::Hit> PrompterChrome::hitTest(const QSizeF& screen, const QPointF& point) const {
    const Footer bottom = footer(screen);
    // A bar scaled to 0 has nothing to click, and the division below needs a scale above 0.
    if (!bottom.bar.contains(point) || bottom.barScale <= 0)
        return std::nullopt;
    // Undoes the translation and scaling of paintControlBar. With the bar at x = 100 and a scale
    // of 0.5, a click at x = 125 is 50 on the bar, which is playPause.
    const QPointF onBar = (point - bottom.bar.topLeft()) / bottom.barScale;
    for (Control control :
         {Control::close, Control::playPause, Control::fontDown, Control::fontUp, Control::mirror}) {
        if (controlRect(control).contains(onBar))
            return Hit{control};
    }
    for (Control control : {Control::rateDown, Control::rateUp}) {
        if (m_rateControls && controlRect(control).contains(onBar))
            return Hit{control};
    }
    for (int skin = 0; skin < skinCount; ++skin) {
        if (controlRect(Control::swatch, skin).contains(onBar))
            return Hit{Control::swatch, skin};
    }
    return std::nullopt;
}

// The skin index is read only for a swatch, where hitTest has filled it in. A new control needs a
// case here, or its click ends in none.
PrompterAction PrompterChrome::actionOf(const Hit& hit) {
    switch (hit.control) {
    case Control::close:
        return PrompterAction::exit;
    case Control::playPause:
        return PrompterAction::togglePlay;
    case Control::swatch:
        return skinAction(hit.skin);
    case Control::fontDown:
        return PrompterAction::fontDown;
    case Control::fontUp:
        return PrompterAction::fontUp;
    case Control::mirror:
        return PrompterAction::mirror;
    case Control::rateDown:
        return PrompterAction::rateDown;
    case Control::rateUp:
        return PrompterAction::rateUp;
    }
    return PrompterAction::none;
}

// The status chip and the controls are painted in separate save and restore pairs. setOpacity
// replaces the painter's opacity and doesn't multiply it, so paintControls sets the same value
// again and the fade is not applied twice.
void PrompterChrome::paint(QPainter& painter, const QSizeF& screen, const State& state,
                           double opacity) const {
    if (opacity <= 0)
        return;
    painter.save();
    painter.setOpacity(opacity);
    painter.setRenderHint(QPainter::Antialiasing);
    paintStatus(painter, screen, state);
    painter.restore();
    paintControls(painter, screen, state, opacity);
}

// The help, notice and remote painters leave their pen, brush and font behind; the restore at the
// end clears that up for the caller. One footer is worked out and handed on, so the parts of the
// bottom row agree on their places.
void PrompterChrome::paintControls(QPainter& painter, const QSizeF& screen, const State& state,
                                   double opacity) const {
    if (opacity <= 0)
        return;
    painter.save();
    painter.setOpacity(opacity);
    painter.setRenderHint(QPainter::Antialiasing);
    const Footer bottom = footer(screen);
    paintControlBar(painter, bottom, state);
    paintHelp(painter, bottom);
    if (!m_notice.isEmpty())
        paintNotice(painter, screen, m_notice);
    if (!state.remoteUrl.isEmpty())
        paintRemote(painter, bottom, state);
    painter.restore();
}

// The pill is as wide as the text plus 18 on each side, and its corner radius of half the height
// makes the ends round.
void PrompterChrome::paintNotice(QPainter& painter, const QSizeF& screen, const QString& notice) const {
    QFont font = chromeFont(18);
    font.setBold(true);
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(notice) + 2 * 18, height = 40;
    const QRectF pill((screen.width() - width) / 2, 18, width, height);
    painter.setPen(Qt::NoPen);
    painter.setBrush(argb(0xB3000000));
    painter.drawRoundedRect(pill, height / 2, height / 2);
    painter.setPen(Qt::white);
    painter.setFont(font);
    painter.drawText(pill, Qt::AlignCenter, notice);
}

// Sets no opacity of its own, so it is drawn at whatever the painter has on entry. The pill has
// the same top (18) and height (28) as the status chip, which lines the two up across the window.
void PrompterChrome::paintTime(QPainter& painter, const QSizeF& screen, const QString& line,
                               double progress) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(0, 0, screen.width(), 3), argb(0x33FFFFFF));
    // Clamped so that a progress outside 0 to 1 can neither overrun the window nor give a negative
    // width.
    painter.fillRect(QRectF(0, 0, screen.width() * std::clamp(progress, 0.0, 1.0), 3), argb(0xFF4ADE80));
    const QRectF pill(22, 18, QFontMetricsF(chromeFont(13)).horizontalAdvance(line) + 2 * 12, 28);
    painter.setPen(Qt::NoPen);
    painter.setBrush(argb(0xB3000000));
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    painter.setPen(Qt::white);
    painter.setFont(chromeFont(13));
    painter.drawText(pill, Qt::AlignCenter, line);
    painter.restore();
}

// Relies on its caller for antialiasing and opacity, and leaves pen, brush and font changed;
// paint() saves and restores around it.
void PrompterChrome::paintStatus(QPainter& painter, const QSizeF& screen, const State& state) const {
    const QFont font = chromeFont(13);
    const QFontMetricsF metrics(font);
    const double dot = 8, gap = 8, padX = 12, height = 28;
    // The fixed parts add up to 40. A text 100 wide gives a chip of 140, which in a window 1280
    // wide runs from 1118 to 1258, with the text from 1146 to 1246.
    const double width = padX + dot + gap + metrics.horizontalAdvance(state.statusText) + padX;
    const QRectF chip(screen.width() - 22 - width, 18, width, height);
    painter.setPen(Qt::NoPen);
    painter.setBrush(argb(0xB3000000));
    painter.drawRoundedRect(chip, height / 2, height / 2);
    painter.setBrush(state.live ? argb(0xFF4ADE80) : argb(0xFFF5B544));
    painter.drawEllipse(QRectF(chip.left() + padX, chip.center().y() - dot / 2, dot, dot));
    painter.setPen(Qt::white);
    painter.setFont(font);
    painter.drawText(QRectF(chip.left() + padX + dot + gap, chip.top(), width, height), Qt::AlignVCenter,
                     state.statusText);
}

// Has its own save and restore, because the help, notice and remote drawn after it are placed in
// screen coordinates and would otherwise be moved and scaled with the bar.
void PrompterChrome::paintControlBar(QPainter& painter, const Footer& footer, const State& state) const {
    painter.save();
    // The translation comes first, so the bar's position is in screen pixels and only what is
    // drawn in it is scaled.
    painter.translate(footer.bar.topLeft());
    painter.scale(footer.barScale, footer.barScale);
    painter.setPen(Qt::NoPen);
    painter.setBrush(argb(0x99000000));
    painter.drawRoundedRect(QRectF(QPointF(), barSize()), 12, 12);
    const QColor white(Qt::white);
    paintIcon(painter, controlRect(Control::close), Control::close, white, state.live);
    paintIcon(painter, controlRect(Control::playPause), Control::playPause, white, state.live);
    for (int skin = 0; skin < skinCount; ++skin)
        paintSwatch(painter, controlRect(Control::swatch, skin), skinAt(skin), skin == state.skinIndex);
    paintIcon(painter, controlRect(Control::fontDown), Control::fontDown, white, state.live);
    paintIcon(painter, controlRect(Control::fontUp), Control::fontUp, white, state.live);
    paintIcon(painter, controlRect(Control::mirror), Control::mirror,
              state.mirrored ? argb(0xFF40C4FF) : white, state.live);
    if (m_rateControls) {
        for (Control control : {Control::rateDown, Control::rateUp})
            paintIcon(painter, controlRect(control), control, white, state.live);
    }
    painter.restore();
}

void PrompterChrome::paintHelp(QPainter& painter, const Footer& footer) const {
    if (!footer.helpShown)
        return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(argb(0xCC000000));
    painter.drawRoundedRect(footer.helpScrim, 8, 8);
    painter.setFont(chromeFont(footer.helpPixelSize));
    painter.setPen(argb(0x66FFFFFF));
    // The line break in the text is kept, as the flags don't ask for a single line.
    painter.drawText(footer.help, Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap,
                     helpText(m_rateControls));
}

// Stacks the QR code and the address above the bottom row, the code at the left and the text
// centred on its height. The taller of the two sets the height of the block.
void PrompterChrome::paintRemote(QPainter& painter, const Footer& footer, const State& state) const {
    constexpr double qrModule = 3;
    constexpr double gap = 10;
    const QFont font = chromeFont(footer.helpPixelSize);
    const QFontMetricsF metrics(font);
    const QString lines =
        QStringLiteral("remote control: ") + state.remoteUrl + u'\n' + RemoteControl::exposureNote();
    const QRectF textSize = metrics.boundingRect(QRectF(0, 0, 1e6, 1e6), 0, lines);
    // Each pixel of the image is drawn 3 by 3, so an image of 29 pixels takes 87. A null image has
    // size 0, which leaves just the text after the gap.
    const QSizeF qr = QSizeF(state.remoteQr.size()) * qrModule;
    const double height = std::max(qr.height(), textSize.height());
    // The block sits above the help's scrim when the help is shown, else right above the bar. In a
    // layout with the help beside the bar the scrim may start higher or lower than the bar; the
    // block follows the scrim, as both are at the left.
    const double below = footer.helpShown ? footer.helpScrim.top() : footer.bar.top();
    const QRectF content(helpMargin, below - gap - scrimPaddingY - height,
                         qr.width() + gap + textSize.width(), height);
    painter.setPen(Qt::NoPen);
    painter.setBrush(argb(0xCC000000));
    painter.drawRoundedRect(scrimAround(content), 8, 8);
    if (!state.remoteQr.isNull())
        painter.drawImage(QRectF(content.topLeft(), qr), state.remoteQr);
    painter.setFont(font);
    painter.setPen(argb(0xB3FFFFFF));
    painter.drawText(QRectF(content.left() + qr.width() + gap, content.top(), textSize.width(), height),
                     Qt::AlignLeft | Qt::AlignVCenter, lines);
}
