// Shortening the window's label texts to their room: whole words or a marked cut, never a text
// that runs past its room.

#include "ui/textfit.h"

#include <gtest/gtest.h>

#include <QFont>

namespace {

QFontMetrics labelMetrics() {
    QFont font(QStringLiteral("arial"));
    font.setPointSize(8);
    return QFontMetrics(font);
}

// Every width from "too narrow for a word" to "everything fits": what is shown fits, and when
// it is shortened it is the ellipsis and a tail that starts at a word.
TEST(UiTextFit, KeepLastWordsShowsWholeWordsThatFit) {
    const QFontMetrics metrics = labelMetrics();
    for (const QString& text : {QStringLiteral("Disk space left: under 1 min"),
                               QStringLiteral("Stopped after 0:10")}) {
        const int full = metrics.horizontalAdvance(text);
        EXPECT_EQ(keepLastWords(text, metrics, full), text);
        const int lastWord = metrics.horizontalAdvance(QStringLiteral("\u2026") +
                                                       text.section(u' ', -1));
        for (int width = lastWord; width < full; ++width) {
            SCOPED_TRACE(text.toStdString() + " in " + std::to_string(width));
            const QString shown = keepLastWords(text, metrics, width);
            EXPECT_LE(metrics.horizontalAdvance(shown), width);
            ASSERT_TRUE(shown.startsWith(u'\u2026')) << shown.toStdString();
            const QString tail = shown.mid(1);
            EXPECT_TRUE(text.endsWith(QStringLiteral(" ") + tail))
                << "a whole-word tail: " << shown.toStdString();
        }
    }
    // With a room of 86 pixels (the information line) the minutes stay in sight.
    EXPECT_TRUE(keepLastWords(QStringLiteral("Disk space left: under 1 min"), metrics, 86)
                    .endsWith(QStringLiteral("under 1 min")));
}

TEST(UiTextFit, ElideAfterLeadKeepsTheLeadAndTheExtension) {
    const QFontMetrics metrics = labelMetrics();
    const QString text =
        QStringLiteral("File:  a-recording-with-a-very-long-name-made-by-the-naming-rules.mp3");
    EXPECT_EQ(elideAfterLead(text, 7, metrics, metrics.horizontalAdvance(text)), text);
    const QString shown = elideAfterLead(text, 7, metrics, 214);
    EXPECT_LE(metrics.horizontalAdvance(shown), 214);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("File:  a-rec"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".mp3"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(u'\u2026'));
}

}  // namespace
