/*
 * Shortens a text by measuring candidates with the given font metrics, and leaves the cutting to
 * Qt's elision where whole words or a whole lead do not fit.
 */
#include "ui/textfit.h"

namespace {
const QString kEllipsis = QStringLiteral("\u2026");
}  // namespace

QString keepLastWords(const QString& text, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width) return text;
    // Each space is a place to start from; the first that fits keeps the most words.
    for (qsizetype at = text.indexOf(u' '); at >= 0; at = text.indexOf(u' ', at + 1)) {
        // The space itself is dropped: "a bb ccc" is tried as "…bb ccc", then as "…ccc".
        const QString tail = kEllipsis + text.mid(at + 1);
        if (metrics.horizontalAdvance(tail) <= width) return tail;
    }
    return metrics.elidedText(text, Qt::ElideLeft, width);
}

QString elideAfterLead(const QString& text, qsizetype leadLength, const QFontMetrics& metrics,
                       int width) {
    if (metrics.horizontalAdvance(text) <= width) return text;
    const QString lead = text.left(leadLength);
    // With a width of 100 and a lead of 30, the rest gets 70. When the lead leaves nothing, the
    // whole text is cut at its right end instead.
    const int room = width - metrics.horizontalAdvance(lead);
    if (room <= 0) return metrics.elidedText(text, Qt::ElideRight, width);
    return lead + metrics.elidedText(text.mid(leadLength), Qt::ElideMiddle, room);
}
