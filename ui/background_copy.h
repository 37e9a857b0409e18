#pragma once
// A child widget that changes often over a background that does not: the child paints the
// parent's background beneath it from a copy, so repainting the child repaints only the child.
// Without it a label (which has no background of its own) makes Qt repaint the parent under
// it, frame and all, at every change of its text.

class QPixmap;
class QWidget;

// From now on `child` is painted over a copy of what its parent draws beneath it. The copy is
// made again when the parent is repainted for its own reasons (shown, restyled, its palette or
// size changed) or the child's size or pixel density changes; what the user sees is the same.
void paintOverCopiedBackground(QWidget* child);

// The copy `child` is painted over now (at the child's size and pixel density); null while it
// has none, and then it is painted the usual way.
QPixmap copiedBackground(const QWidget* child);
