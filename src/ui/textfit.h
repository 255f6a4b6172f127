#pragma once
// Shortening a text to the room a fixed-size label has on the window's picture, so that nothing
// is cut off by the label's or the window's edge. The caller puts the whole text in the tooltip.

#include <QFontMetrics>
#include <QString>

// text when it fits into width pixels; otherwise the words at its end that fit, after an
// ellipsis ("…left: under 1 min"): news ends in what matters (the time, the minutes). A last
// word too long for the width on its own is cut with the ellipsis at its front.
QString keepLastWords(const QString& text, const QFontMetrics& metrics, int width);

// text when it fits; otherwise lead (kept whole) and the rest shortened in its middle
// ("File:  a-long…name.mp3"), so that a file's name keeps its start and its extension.
QString elideAfterLead(const QString& text, qsizetype leadLength, const QFontMetrics& metrics,
                       int width);
