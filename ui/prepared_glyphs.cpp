#include "prepared_glyphs.h"

#include <QTextLayout>
#include <QVarLengthArray>

#include <algorithm>
#include <limits>

namespace {

// How far beyond its outline a glyph's pixels may reach: antialiasing, and a bold made by
// thickening the outline, touch the pixel next to the outline on either side.
constexpr qreal kInkMargin = 2;

}  // namespace

bool PreparedGlyphs::prepare(const QFont& font, const QString& alphabet, QPaintDevice* device) {
    clear();
    QString pairs;
    for (QChar a : alphabet)
        for (QChar b : alphabet) pairs += QString(a) + b;
    if (pairs.isEmpty()) return false;
    QTextLayout layout(pairs, font, device);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) return false;
    line.setNumColumns(pairs.size());
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1) return false;
    const QGlyphRun& shaped = runs.front();
    const QList<quint32> indexes = shaped.glyphIndexes();
    const QList<QPointF> positions = shaped.positions();
    if (indexes.size() != pairs.size() || positions.size() != pairs.size()) return false;
    const QList<QPointF> lastAdvance = shaped.rawFont().advancesForGlyphIndexes({indexes.back()});
    if (lastAdvance.size() != 1) return false;

    QHash<QChar, Glyph> glyphs;
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        if (positions[i].y() != positions[0].y()) return false;
        const qreal advance = i + 1 < pairs.size() ? positions[i + 1].x() - positions[i].x() : lastAdvance[0].x();
        const auto known = glyphs.constFind(pairs[i]);
        if (known == glyphs.constEnd()) {
            glyphs.insert(pairs[i], Glyph{indexes[i], advance});
        } else if (known->index != indexes[i] || (i + 1 < pairs.size() && known->advance != advance)) {
            return false;  // shaped differently next to another character
        }
    }
    for (Glyph& g : glyphs) {
        const QRectF outline = shaped.rawFont().boundingRect(g.index);
        g.inkLeft = std::min<qreal>(0, outline.isEmpty() ? 0 : outline.left()) - kInkMargin;
        g.inkRight = std::max<qreal>(g.advance, outline.isEmpty() ? 0 : outline.right()) + kInkMargin;
    }
    rawFont_ = shaped.rawFont();
    origin_ = positions[0];
    glyphs_ = std::move(glyphs);
    return true;
}

void PreparedGlyphs::clear() {
    glyphs_.clear();
    rawFont_ = QRawFont();
    origin_ = QPointF();
}

template <typename Fn>
bool PreparedGlyphs::forEachGlyph(const QString& text, Fn fn) const {
    qreal at = origin_.x();
    for (QChar c : text) {
        const auto glyph = glyphs_.constFind(c);
        if (glyph == glyphs_.constEnd()) return false;
        fn(*glyph, at);
        at += glyph->advance;
    }
    return true;
}

std::optional<QGlyphRun> PreparedGlyphs::run(const QString& text) const {
    return run(text, -std::numeric_limits<qreal>::infinity(), std::numeric_limits<qreal>::infinity());
}

std::optional<QGlyphRun> PreparedGlyphs::run(const QString& text, qreal left, qreal right) const {
    if (!ready()) return std::nullopt;
    QList<quint32> indexes;
    QList<QPointF> positions;
    indexes.reserve(text.size());
    positions.reserve(text.size());
    const bool known = forEachGlyph(text, [&](const Glyph& g, qreal x) {
        if (x + g.inkRight <= left || x + g.inkLeft >= right) return;  // no pixel of it inside
        indexes.push_back(g.index);
        positions.push_back(QPointF(x, origin_.y()));
    });
    if (!known) return std::nullopt;
    QGlyphRun run;
    run.setRawFont(rawFont_);
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);
    return run;
}

std::optional<std::pair<qreal, qreal>> PreparedGlyphs::changedSpan(const QString& a, const QString& b) const {
    if (!ready()) return std::nullopt;
    struct Placed {
        const Glyph* glyph;
        qreal x;
    };
    QVarLengthArray<Placed, 16> first, second;
    if (!forEachGlyph(a, [&](const Glyph& g, qreal x) { first.push_back({&g, x}); }) ||
        !forEachGlyph(b, [&](const Glyph& g, qreal x) { second.push_back({&g, x}); }))
        return std::nullopt;
    qreal left = std::numeric_limits<qreal>::infinity(), right = -left;
    auto add = [&](const Placed& p) {
        left = std::min(left, p.x + p.glyph->inkLeft);
        right = std::max(right, p.x + p.glyph->inkRight);
    };
    // A glyph drawn in one text and not at the same place in the other changes the pixels it reaches.
    for (qsizetype i = 0; i < std::max(first.size(), second.size()); ++i) {
        const bool same = i < first.size() && i < second.size() && first[i].glyph->index == second[i].glyph->index &&
                          first[i].x == second[i].x;
        if (same) continue;
        if (i < first.size()) add(first[i]);
        if (i < second.size()) add(second[i]);
    }
    if (left > right) return std::pair<qreal, qreal>{0, 0};
    return std::pair<qreal, qreal>{left, right};
}
