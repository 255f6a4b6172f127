/*
 * Tests switching the program's start at login on and off through a desktop entry file. The
 * fixture points XDG_CONFIG_HOME at a temporary folder before each of its tests, so the functions
 * under test work on that folder and not on the user's own configuration. A separate parameterised
 * suite checks how a program path is written for the Exec line and needs no folder.
 */
#include "ui/autostart.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <stdexcept>

namespace {

// Points XDG_CONFIG_HOME at a fresh folder for the test and restores it afterwards.
class UiAutostart : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        saved = qgetenv("XDG_CONFIG_HOME");
        // qgetenv gives an empty array both for an unset and for an empty variable, so this flag
        // tells TearDown whether to set the value back or unset it.
        hadValue = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    }
    void TearDown() override {
        if (hadValue)
            qputenv("XDG_CONFIG_HOME", saved);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    QString entry() const { return config.path() + "/autostart/kestrovastart.desktop"; }
    QString readEntry() const {
        QFile file(entry());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir config;
    QByteArray saved;
    bool hadValue = false;
};

TEST_F(UiAutostart, OnWritesTheExecutablePathAndOffRemovesIt) {
    EXPECT_FALSE(isautostart());
    EXPECT_EQ(autostartFilePath(), entry());

    setautostart(true);
    EXPECT_TRUE(isautostart());
    const QString text = readEntry();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    // The newlines at both ends make the whole line match, so an Exec line with anything extra
    // would fail.
    EXPECT_TRUE(text.contains(
        "\nExec=" + desktopExecArgument(QCoreApplication::applicationFilePath()) + "\n"))
        << text.toStdString();

    setautostart(true);  // written again, still one entry
    EXPECT_TRUE(isautostart());

    setautostart(false);
    EXPECT_FALSE(QFile::exists(entry()));
    EXPECT_FALSE(isautostart());
    EXPECT_NO_THROW(setautostart(false)) << "deleting a missing entry is not an error";
}

TEST_F(UiAutostart, EntryWithoutAProgramDoesNotCount) {
    QDir().mkpath(config.path() + "/autostart");
    QFile file(entry());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file exists but its Exec value is empty, so finding the file is not enough to count as
    // on.
    file.write("[Desktop Entry]\nType=Application\nExec=\n");
    file.close();
    EXPECT_FALSE(isautostart());
}

TEST_F(UiAutostart, UnwritableFolderRaisesAnError) {
    // The autostart folder's parent is a file: nothing can be created beneath it.
    QFile blocker(config.path() + "/blocked");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Replaces the value SetUp made; TearDown still restores the one saved before the test.
    qputenv("XDG_CONFIG_HOME", (config.path() + "/blocked").toUtf8());
    EXPECT_THROW(setautostart(true), std::runtime_error);
    EXPECT_FALSE(isautostart());
}

struct ExecCase {
    const char* program;
    const char* written;
};

// The expected strings carry two layers of escaping: quoting puts a backslash before a dollar
// sign, quote or backslash, and then each backslash is doubled. One backslash in a path therefore
// ends up as four. A percent sign is doubled, without needing quotes.
class UiAutostartExec : public ::testing::TestWithParam<ExecCase> {};

TEST_P(UiAutostartExec, QuotesAndEscapesPerTheDesktopEntryRules) {
    EXPECT_EQ(desktopExecArgument(QString::fromUtf8(GetParam().program)).toStdString(),
              GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, UiAutostartExec,
    ::testing::Values(ExecCase{"/opt/kestrova/kestrova", "/opt/kestrova/kestrova"},
                      ExecCase{"/home/ann/My Apps/kestrova", "\"/home/ann/My Apps/kestrova\""},
                      ExecCase{"/x/$HOME/k", "\"/x/\\\\$HOME/k\""},
                      ExecCase{"/x/100%/k", "/x/100%%/k"},
                      ExecCase{"/x/a\"b/k", "\"/x/a\\\\\"b/k\""},
                      ExecCase{"/x/back\\slash/k", "\"/x/back\\\\\\\\slash/k\""},
                      ExecCase{"/x/Musique é/k", "\"/x/Musique é/k\""}));

}  // namespace
