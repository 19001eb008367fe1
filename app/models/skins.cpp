/*
 * Keeps the fixed table of colour schemes and looks one up by index. The table is built once, on
 * the first call, and both functions return references into it, so callers may hold them while the
 * program runs.
 */
#include "skins.h"

using namespace Qt::Literals::StringLiterals;

const std::array<Skin, 6>& skinTable() {
    // fromRgba() keeps the alpha byte that the QColor constructor for a QRgb would drop:
    // 0x17FFFFFF is white at 23/255, about 9 % opaque.
    static const std::array<Skin, 6> table{{
        {u"Classic"_s, QColor::fromRgba(0xFFFFFFFF), QColor::fromRgba(0xFF000000),
         QColor::fromRgba(0x17FFFFFF)},
        {u"Studio Amber"_s, QColor::fromRgba(0xFFFFB347), QColor::fromRgba(0xFF000000),
         QColor::fromRgba(0x17FFB347)},
        {u"High-Vis Yellow"_s, QColor::fromRgba(0xFFFFE600), QColor::fromRgba(0xFF000000),
         QColor::fromRgba(0x14FFE600)},
        {u"Terminal Green"_s, QColor::fromRgba(0xFF4ADE80), QColor::fromRgba(0xFF050A05),
         QColor::fromRgba(0x174ADE80)},
        {u"Paper"_s, QColor::fromRgba(0xFF1F2937), QColor::fromRgba(0xFFF7F2E7),
         QColor::fromRgba(0xB3FFFFFF)},
        {u"Slate"_s, QColor::fromRgba(0xFFE6E9F2), QColor::fromRgba(0xFF1B2233),
         QColor::fromRgba(0x12E6E9F2)},
    }};
    return table;
}

const Skin& skinAt(qsizetype index) {
    const auto& table = skinTable();
    // The sign is checked before the cast, since -1 as a size_t would be a huge index. Both -1 and
    // 6 give table[0].
    return index >= 0 && index < qsizetype(table.size()) ? table[std::size_t(index)] : table[0];
}
