#include "ui/helpfile.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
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

// Opens the help and waits for its answer in the event loop: the message, or "no error" when
// the help opened (nothing was told within the opener's answer time and a little more).
std::string openAndWait(const QString& path, const QString& topic) {
    std::string message = "no error";
    bool told = false;
    openhelpfile(path, topic, [&](const std::string& text) {
        message = text;
        told = true;
    });
    QElapsedTimer timer;
    timer.start();
    while (!told && timer.elapsed() < 6000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return message;
}

std::string errorOf(const QString& path) {
    return openAndWait(path, QString());
}

// The message names what is missing and where the manual's files are (or should be).
TEST(UiHelpFile, AMissingManualNamesBothFiles) {
    EXPECT_EQ(errorOf("/nonexistent/kestrova/kvr.chm"),
              "Unable to open help file /nonexistent/kestrova/kvr.chm\n\nThe manual is missing: "
              "neither it nor /nonexistent/kestrova/help/index.html exists.");
    EXPECT_EQ(errorOf("").rfind("Unable to open help file \n\nThe manual is missing", 0), 0u);
    QTemporaryDir dir;
    EXPECT_EQ(errorOf(dir.path()).rfind("Unable to open help file " + dir.path().toStdString() +
                                            "\n\nThe manual is missing",
                                        0),
              0u)
        << "a folder is not a help file";
}

// No xdg-open, no xdg-mime: the HTML copy is there, and nothing can show it.
TEST(UiHelpFile, NoProgramToShowThePagesNamesTheHtmlIndex) {
    QTemporaryDir dir;
    const QString chm = dir.path() + "/kvr.chm";
    touch(chm);
    touch(dir.path() + "/help/index.html");
    touch(dir.path() + "/help/vox.html");
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", dir.path().toUtf8());  // neither xdg-open nor xdg-mime can be found
    const std::string error = openAndWait(chm, QStringLiteral("vox.html"));
    qputenv("PATH", path);
    EXPECT_EQ(error, "Unable to open help file " + dir.path().toStdString() +
                         "/help/index.html\n\nNo program to show HTML pages is installed. Open "
                         "this file in a web browser.");
}

struct TargetCase {
    const char* name;
    bool viewer;
    bool chm;
    bool htmlCopy;
    const char* topic;
    const char* expected;  // a path relative to the folder of kvr.chm, file URL when "file:"
};

class UiHelpTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(UiHelpTarget, ChmWithAViewerElseTheHtmlCopy) {
    QTemporaryDir dir;
    const QString chm = dir.path() + "/kvr.chm";
    if (GetParam().chm) touch(chm);
    if (GetParam().htmlCopy) {
        touch(dir.path() + "/help/index.html");
        touch(dir.path() + "/help/vox.html");
    }
    QString expected = QString::fromLatin1(GetParam().expected);
    if (expected.startsWith("file:")) expected = "file://" + dir.path() + "/" + expected.mid(5);
    else if (!expected.isEmpty()) expected = dir.path() + "/" + expected;
    EXPECT_EQ(helpTarget(chm, QString::fromLatin1(GetParam().topic), GetParam().viewer),
              expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UiHelpTarget,
    ::testing::Values(
        TargetCase{"Viewer", true, true, true, "", "kvr.chm"},
        TargetCase{"HtmlIndex", false, true, true, "", "file:help/index.html"},
        TargetCase{"HtmlTopic", false, true, true, "vox.html", "file:help/vox.html"},
        TargetCase{"HtmlTopicWithAnchor", false, true, true, "vox.html#threshold",
                   "file:help/vox.html#threshold"},
        TargetCase{"UnknownTopic", false, true, true, "nope.html#a", "file:help/index.html"},
        TargetCase{"TopicOutsideHelp", false, true, true, "../kvr.chm", "file:help/index.html"},
        TargetCase{"ViewerButNoChm", true, false, true, "", "file:help/index.html"},
        TargetCase{"NoHtmlCopy", false, true, false, "", ""},
        TargetCase{"Nothing", true, false, false, "", ""}),
    [](const auto& c) { return std::string(c.param.name); });

// The desktop's programs replaced by stand-ins on PATH: xdg-mime answers whether a compiled
// help viewer is the default, xdg-open records what it was asked to open and answers with the
// given status.
struct OpenCase {
    const char* name;
    bool viewer;
    bool chm;
    int openerStatus;
    const char* opened;  // what xdg-open was given, relative to the folder; "" = nothing
    const char* error;   // the message after "Unable to open help file "; "" = none
};

class UiHelpOpen : public ::testing::TestWithParam<OpenCase> {};

void writeScript(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + text);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_P(UiHelpOpen, TheDesktopsOpenerGetsTheChmOrTheHtmlPage) {
    const OpenCase& c = GetParam();
    QTemporaryDir dir;
    const QString bin = dir.path() + "/bin";
    QDir().mkpath(bin);
    const QString record = dir.path() + "/opened.txt";
    writeScript(bin + "/xdg-mime", c.viewer ? "echo chmviewer.desktop\n" : "exit 0\n");
    writeScript(bin + "/xdg-open", "printf '%s' \"$1\" > '" + record.toUtf8() + "'\nexit " +
                                        QByteArray::number(c.openerStatus) + "\n");
    const QString chm = dir.path() + "/program/kvr.chm";
    if (c.chm) touch(chm);
    touch(dir.path() + "/program/help/index.html");
    touch(dir.path() + "/program/help/vox.html");

    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8() + ":/usr/bin:/bin");
    std::string error = openAndWait(chm, QStringLiteral("vox.html"));
    qputenv("PATH", path);
    if (error == "no error") error.clear();

    QFile opened(record);
    const QString given = opened.open(QIODevice::ReadOnly) ? QString::fromUtf8(opened.readAll())
                                                           : QString();
    QString expected = QString::fromLatin1(c.opened);
    if (expected.startsWith("file:")) expected = "file://" + dir.path() + "/" + expected.mid(5);
    else if (!expected.isEmpty()) expected = dir.path() + "/" + expected;
    EXPECT_EQ(given, expected);
    QString expectedError = QString::fromLatin1(c.error);
    expectedError.replace("$DIR", dir.path());
    EXPECT_EQ(error, expectedError.isEmpty() ? std::string()
                                             : "Unable to open help file " +
                                                   expectedError.toStdString());
}

// Slow desktop programs (a viewer question that hangs, an opener that keeps running) never hold
// up the caller: openhelpfile returns at once, and an opener still running after its answer
// time counts as opened.
TEST(UiHelpOpenSlow, ReturnsAtOnceAndAStillRunningOpenerCountsAsOpened) {
    QTemporaryDir dir;
    const QString bin = dir.path() + "/bin";
    QDir().mkpath(bin);
    const QString record = dir.path() + "/opened.txt";
    writeScript(bin + "/xdg-mime", "sleep 30\n");
    writeScript(bin + "/xdg-open", "printf '%s' \"$1\" > '" + record.toUtf8() + "'\nsleep 30\n");
    const QString chm = dir.path() + "/program/kvr.chm";
    touch(chm);
    touch(dir.path() + "/program/help/index.html");
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8() + ":/usr/bin:/bin");
    bool told = false;
    bool returned = false;
    openhelpfile(chm, QString(), [&](const std::string&) { told = true; });
    returned = true;
    qputenv("PATH", path);
    EXPECT_TRUE(returned);
    EXPECT_FALSE(told) << "nothing is known yet when it returns";
    // The viewer question times out (no viewer: the HTML copy), the opener starts and keeps
    // running: opened, without a message.
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(record) && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(QFile::exists(record)) << "the opener was never started";
    while (timer.elapsed() < 9000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(told);
    QFile opened(record);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(opened.readAll()),
              "file://" + dir.path() + "/program/help/index.html");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UiHelpOpen,
    ::testing::Values(
        OpenCase{"ChmWithItsViewer", true, true, 0, "program/kvr.chm", ""},
        OpenCase{"HtmlWithoutAViewer", false, true, 0, "file:program/help/vox.html", ""},
        OpenCase{"HtmlWithoutTheChm", true, false, 0, "file:program/help/vox.html", ""},
        // xdg-open answers 3 when it finds no browser.
        OpenCase{"NoBrowser", false, true, 3, "file:program/help/vox.html",
                 "$DIR/program/help/index.html\n\nNo program to show HTML pages is installed. "
                 "Open this file in a web browser."},
        OpenCase{"ChmViewerFails", true, true, 4, "program/kvr.chm",
                 "$DIR/program/kvr.chm\n\nThe viewer for compiled help could not open it. The "
                 "same manual is in $DIR/program/help/index.html; open it in a web browser."}),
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
