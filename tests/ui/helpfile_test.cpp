#include "ui/helpfile.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <stdexcept>

namespace {

void touch(const QString& path) {
    QDir().mkpath(path.left(path.lastIndexOf(u'/')));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

std::string errorOf(const QString& path) {
    try {
        openhelpfile(path, QString());
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

TEST(UiHelpFile, MissingFileNamesThePathAsPassed) {
    EXPECT_EQ(errorOf("/nonexistent/kestrova/kvr.chm"),
              "Unable to open help file /nonexistent/kestrova/kvr.chm");
    EXPECT_EQ(errorOf(""), "Unable to open help file ");
    QTemporaryDir dir;
    EXPECT_EQ(errorOf(dir.path()), "Unable to open help file " + dir.path().toStdString())
        << "a folder is not a help file";
}

TEST(UiHelpFile, NothingToStartIsAnError) {
    QTemporaryDir dir;
    const QString chm = dir.path() + "/kvr.chm";
    touch(chm);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", dir.path().toUtf8());  // neither xdg-open nor xdg-mime can be found
    const std::string error = errorOf(chm);
    qputenv("PATH", path);
    EXPECT_EQ(error, "Unable to open help file " + chm.toStdString());
}

struct TargetCase {
    const char* name;
    bool viewer;
    bool htmlCopy;
    const char* topic;
    const char* expected;  // relative to the folder of kvr.chm
};

class UiHelpTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(UiHelpTarget, ChmWithAViewerElseTheHtmlCopy) {
    QTemporaryDir dir;
    const QString chm = dir.path() + "/kvr.chm";
    touch(chm);
    if (GetParam().htmlCopy) {
        touch(dir.path() + "/help/index.html");
        touch(dir.path() + "/help/vox.html");
    }
    EXPECT_EQ(helpTarget(chm, QString::fromLatin1(GetParam().topic), GetParam().viewer),
              dir.path() + "/" + GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UiHelpTarget,
    ::testing::Values(TargetCase{"Viewer", true, true, "", "kvr.chm"},
                      TargetCase{"HtmlIndex", false, true, "", "help/index.html"},
                      TargetCase{"HtmlTopic", false, true, "vox.html", "help/vox.html"},
                      TargetCase{"UnknownTopic", false, true, "nope.html", "help/index.html"},
                      TargetCase{"TopicOutsideHelp", false, true, "../kvr.chm", "help/index.html"},
                      TargetCase{"NoHtmlCopy", false, false, "", "kvr.chm"}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace

namespace {

// The manual built beside the executable: a compiled help file and its HTML copy, whose pages
// link only to pages that exist.
TEST(UiManual, CompiledAndHtmlCopiesAreComplete) {
    const QString root = QStringLiteral(KESTROVA_BUILD_ROOT);
    QFile chm(root + "/kvr.chm");
    ASSERT_TRUE(chm.open(QIODevice::ReadOnly)) << "kvr.chm was not built";
    EXPECT_EQ(chm.read(4), QByteArray("ITSF"));

    const QDir html(root + "/help");
    const QStringList pages = html.entryList({"*.html"});
    ASSERT_TRUE(pages.contains("index.html"));
    const QRegularExpression link(R"(href="([^"#]+))");
    for (const QString& page : pages) {
        QFile file(html.filePath(page));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        for (auto match = link.globalMatch(text); match.hasNext();) {
            const QString target = match.next().captured(1);
            EXPECT_TRUE(html.exists(target))
                << page.toStdString() << " links to " << target.toStdString();
        }
    }
}

}  // namespace
