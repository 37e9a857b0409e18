#include "prepared_glyphs.h"

#include <QTextLayout>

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

std::optional<QGlyphRun> PreparedGlyphs::run(const QString& text) const {
    if (!ready()) return std::nullopt;
    QList<quint32> indexes;
    QList<QPointF> positions;
    indexes.reserve(text.size());
    positions.reserve(text.size());
    QPointF at = origin_;
    for (QChar c : text) {
        const auto glyph = glyphs_.constFind(c);
        if (glyph == glyphs_.constEnd()) return std::nullopt;
        indexes.push_back(glyph->index);
        positions.push_back(at);
        at.rx() += glyph->advance;
    }
    QGlyphRun run;
    run.setRawFont(rawFont_);
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);
    return run;
}
