#pragma once
// Draws short texts over a small alphabet (the clock's digits and separator) from glyphs shaped
// once. A label lays its text out again at every paint (itemising, shaping, line breaking): for
// the recording clock, painted 30 times a second, that was most of its cost on the window's
// thread. The glyphs and advances of each character are taken from one layout of a text that
// holds every pair of the alphabet's characters, and are used only when that layout shows the
// font shapes each character alike wherever it stands (no kerning or ligature among them), so
// what is drawn is what the label's own layout would draw.
// Since each glyph's place and reach is known, the span of pixels in which two texts differ is
// known too: a clock whose last digits change repaints only those.

#include <QFont>
#include <QPaintDevice>
#include <QGlyphRun>
#include <QHash>
#include <QPointF>
#include <QRawFont>
#include <QString>

#include <optional>
#include <utility>

class PreparedGlyphs {
public:
    // Shapes every pair of `alphabet`'s characters in `font`; false (and nothing prepared) when
    // some character is drawn differently depending on its neighbour.
    // `device` is what the text is drawn on (its resolution resolves the font, as a painter's does).
    bool prepare(const QFont& font, const QString& alphabet, QPaintDevice* device);
    void clear();
    bool ready() const { return !glyphs_.isEmpty(); }
    // The text as the font's layout places it with its top-left corner at (0, 0); none when it
    // holds a character outside the alphabet. With a span, only the glyphs whose pixels may fall
    // inside [left, right) (x, same units): what a paint clipped to that span needs.
    std::optional<QGlyphRun> run(const QString& text) const;
    std::optional<QGlyphRun> run(const QString& text, qreal left, qreal right) const;
    // The horizontal span [first, second) outside which `a` and `b` draw the same pixels (each
    // glyph's ink with a margin for antialiasing); an empty span when they draw alike, none when
    // either holds a character outside the alphabet.
    std::optional<std::pair<qreal, qreal>> changedSpan(const QString& a, const QString& b) const;

private:
    struct Glyph {
        quint32 index = 0;
        qreal advance = 0;
        qreal inkLeft = 0, inkRight = 0;  // how far its pixels may reach, from its pen position
    };
    // Calls `fn(glyph, penX)` for each character of `text`; false at a character outside the alphabet.
    template <typename Fn>
    bool forEachGlyph(const QString& text, Fn fn) const;
    QRawFont rawFont_;
    QHash<QChar, Glyph> glyphs_;
    QPointF origin_;  // where the layout puts the first glyph (its left edge, the baseline)
};
