#include "ui/skinshape.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

#include "ui/artwork.h"

namespace {

// Builds an image from rows of characters: 'k' key colour, anything else another colour.
QImage fixture(const std::vector<const char*>& rows) {
    const int width = int(strlen(rows[0]));
    QImage image(width, int(rows.size()), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, rows[y][x] == 'k' ? qRgb(255, 0, 255) : qRgb(10, 20, 30));
    return image;
}

// The region as rows of '#' (inside) and '.' (outside), width columns wide.
std::vector<std::string> draw(const QRegion& region, int width, int height) {
    std::vector<std::string> rows;
    for (int y = 0; y < height; ++y) {
        std::string row;
        for (int x = 0; x < width; ++x) row += region.contains(QPoint(x, y)) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

TEST(UiSkinShape, RunsOfNonKeyPixelsAndTheLastColumnNeverInside) {
    const QImage image = fixture({
        "kkxxkk",
        "xkxkxx",
        "xxxxxx",
    });
    // Control as wide as the bitmap: column 5 is the last and never part of a run.
    EXPECT_EQ(draw(skinRegion(image, 6), 6, 3),
              (std::vector<std::string>{"..##..", "#.#.#.", "#####."}));
}

TEST(UiSkinShape, ColumnsBeyondTheBitmapCountAsOutlineExceptTheControlsLast) {
    const QImage image = fixture({
        "xkxkx",
        "kkkkk",
    });
    EXPECT_EQ(draw(skinRegion(image, 7), 7, 2), (std::vector<std::string>{"#.#.##.", ".....#."}));
    // A control narrower than the bitmap ignores the rest of it.
    EXPECT_EQ(draw(skinRegion(image, 3), 5, 2), (std::vector<std::string>{"#....", "....."}));
}

TEST(UiSkinShape, KeyColourIsTakenFromTheSecondPixelOfTheTopRow) {
    QImage image = fixture({"xkx", "kxk"});
    image.setPixel(1, 0, qRgb(10, 20, 30));  // now the other colour is the key
    EXPECT_EQ(draw(skinRegion(image, 4), 4, 2), (std::vector<std::string>{"....", "#.#."}));
}

TEST(UiSkinShape, UnusablePictureGivesTheWholeControl) {
    EXPECT_EQ(skinRegion(QImage(), 10), QRegion(0, 0, 10, 0));
    QImage tiny(1, 4, QImage::Format_RGB32);
    tiny.fill(Qt::red);
    EXPECT_EQ(skinRegion(tiny, 10), QRegion(0, 0, 10, 4));
}

TEST(UiSkinShape, ProgramBackgroundOutlinesItsOwnLastColumn) {
    const QImage background = Artwork::background();
    ASSERT_EQ(background.size(), QSize(351, 228));
    const QRegion region = skinRegion(background, 352);
    EXPECT_FALSE(region.contains(QPoint(1, 0)));
    EXPECT_FALSE(region.contains(QPoint(0, 0))) << "rounded corners lie outside";
    EXPECT_TRUE(region.contains(QPoint(350, 114))) << "the bitmap's last column is inside";
    EXPECT_FALSE(region.contains(QPoint(351, 114)));
    EXPECT_TRUE(region.contains(QPoint(175, 0)));
    EXPECT_TRUE(region.contains(QPoint(175, 227)));
}

}  // namespace
