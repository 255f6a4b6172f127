/*
 * Checks how a naming expression, a fixed time and a running number become a file name, and how a
 * name already taken in the folder is avoided. The expression, start number and counter sit in
 * Settings, and drawing a name can advance the counter there, so the order of calls within a test
 * matters. The collision tests put entries into a temporary folder of their own and compare the
 * path that freeAutoNamePath returns.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "naming/autoname.h"
#include "settings/settings.h"

namespace {

namespace fs = std::filesystem;

// Time stands still, so two names drawn in one test can differ only by number or suffix.
class FixedClock : public Clock {
public:
    explicit FixedClock(LocalDateTime t) : time(t) {}
    int64_t monotonicMs() const override { return 0; }
    LocalDateTime localNow() const override { return time; }
    LocalDateTime time;
};

// Friday 5 January 2024, 14:03:09.
constexpr LocalDateTime kFriday{2024, 1, 5, 5, 14, 3, 9};
// Saturday 6 January 2024, 14:03:09.
constexpr LocalDateTime kSaturday{2024, 1, 6, 6, 14, 3, 9};
// Sunday 31 December 2023, 07:08:05.
constexpr LocalDateTime kNewYearsEve{2023, 12, 31, 7, 7, 8, 5};

// The expected name ends in a dot because getautoname leaves the extension to be added; an empty
// expression therefore gives just ".".
struct NameCase {
    const char* expression;
    LocalDateTime time;
    int32_t startNumber;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NameCase. Failures then show the expression and start number.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << '"' << c.expression << "\" " << c.startNumber;
}

class NamingAutoName : public ::testing::TestWithParam<NameCase> {};

TEST_P(NamingAutoName, ExpandsTokensInOrder) {
    const NameCase& c = GetParam();
    Settings settings;
    // Each case has its own Settings, so no counter carries over from an earlier case.
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.autoNameExpression = c.expression;
        r.autoNameNumber = c.startNumber;
    });
    FixedClock clock(c.time);
    EXPECT_EQ(getautoname(settings, clock), c.expected);
}

// The ambiguous cases fix the order in which tokens are replaced. In "NUMM" the month takes MM
// before NUM is looked for, leaving "NUjan". In "SDW" on a Saturday, DW becomes "Sat" first, and
// the resulting "SSat" then has its SS read as the seconds, giving "09at": inserted text is itself
// open to later tokens. Numbers are filled with zeros to three characters, sign included, so -5
// becomes "0-5" and 1000 stays whole. Both NUMs in one expression show the same number.
INSTANTIATE_TEST_SUITE_P(
    Naming, NamingAutoName,
    ::testing::Values(
        NameCase{"YY-MM-DD-HH-NN-SS", kFriday, 100, "2024-jan-05-14-03-09."},
        NameCase{"track-DD-MM-YY_HH-NN-SS", kFriday, 100, "track-05-jan-2024_14-03-09."},
        NameCase{"DW YS MN", kFriday, 100, "Fri 24 01."},
        NameCase{"DW-MM-MN-HH-NN-SS", kNewYearsEve, 100, "Sun-dec-12-07-08-05."},
        // Token-order ambiguities.
        NameCase{"YYYY", kFriday, 100, "20242024."}, NameCase{"MMM", kFriday, 100, "janM."},
        NameCase{"YSS", kFriday, 100, "24S."}, NameCase{"MNN", kFriday, 100, "01N."},
        NameCase{"DDW", kFriday, 100, "05W."}, NameCase{"NUMM", kFriday, 100, "NUjan."},
        NameCase{"SDW", kSaturday, 100, "09at."},
        // Only upper-case tokens count.
        NameCase{"yy-mm-dd-num", kFriday, 100, "yy-mm-dd-num."}, NameCase{"", kFriday, 100, "."},
        // NUM padding.
        NameCase{"rec-NUM", kFriday, 7, "rec-007."},
        NameCase{"rec-NUM", kFriday, 1000, "rec-1000."},
        NameCase{"rec-NUM", kFriday, -5, "rec-0-5."}, NameCase{"NUM-NUM", kFriday, 42, "042-042."},
        // A separator from a hand-edited settings file stays inside the folder.
        NameCase{"MN/DD", kFriday, 100, "01_05."},
        NameCase{"../../etc/x", kFriday, 100, ".._.._etc_x."},
        NameCase{"a\\b", kFriday, 100, "a_b."}));

TEST(NamingCounter, AdvancesOnlyForExpressionsWithNum) {
    FixedClock clock(kFriday);
    Settings settings;
    // The checks read the counter through this reference after later edits, so it has to follow
    // the live settings.
    const Config& config = settings.record();
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.autoNameExpression = "rec-NUM";
        r.autoNameNumber = 7;
    });
    // The number is start plus counter: 7 + 0, then 7 + 1, which leaves the counter at 2.
    EXPECT_EQ(getautoname(settings, clock), "rec-007.");
    EXPECT_EQ(getautoname(settings, clock), "rec-008.");
    EXPECT_EQ(config.autoNameCounter, 2);

    // "NUMM" shows no number but still counts.
    settings.edit(SettingsPart::All, [&](Config& r) { r.autoNameExpression = "NUMM"; });
    getautoname(settings, clock);
    EXPECT_EQ(config.autoNameCounter, 3);

    settings.edit(SettingsPart::All, [&](Config& r) { r.autoNameExpression = "YY-MM-DD"; });
    getautoname(settings, clock);
    getautoname(settings, clock);
    EXPECT_EQ(config.autoNameCounter, 3);
}

// expandAutoName is handed the expression, time and number directly, so it shows the 5 it was
// given and not the stored counter of 4. It returns the name without the final dot, unlike
// getautoname.
TEST(NamingCounter, TestButtonExpansionLeavesTheCounterAlone) {
    Settings settings;
    const Config& config = settings.record();
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.autoNameExpression = "rec-NUM";
        r.autoNameCounter = 4;
    });
    EXPECT_EQ(expandAutoName("rec-NUM", kFriday, 5) + ".mp3", "rec-005.mp3");
    EXPECT_EQ(config.autoNameCounter, 4);
}

TEST(NamingCounter, SumOfHugeStartNumberAndCounterDoesNotOverflowIntoUndefinedBehaviour) {
    FixedClock clock(kFriday);
    Settings settings;
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.autoNameExpression = "NUM";
        r.autoNameNumber = INT32_MAX;
        r.autoNameCounter = 0;
    });
    EXPECT_EQ(getautoname(settings, clock), std::to_string(INT32_MAX) + ".");
}

// An automatic name never replaces a file that is already there.
class NamingCollision : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep tests that run at the same time in separate folders.
        folder = fs::temp_directory_path() /
                 ("kestrova-autoname-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same process id may have left, since a stray
        // file would count as a collision.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    // The tests only need the file to exist; its content plays no part.
    void touch(const std::string& name) { std::ofstream(folder / name) << "old"; }
    std::string path(const std::string& name) const { return (folder / name).string(); }

    fs::path folder;
    Settings settings;
    // Initialised from settings, so it must stay declared after it.
    const Config& config = settings.record();
    FixedClock clock{kFriday};
};

TEST_F(NamingCollision, FreeNameIsUsedAsIs) {
    settings.edit(SettingsPart::All,
                  [&](Config& r) { r.autoNameExpression = "YY-MM-DD-HH-NN-SS"; });
    EXPECT_EQ(freeAutoNamePath(settings, clock, folder.string(), "mp3"),
              path("2024-jan-05-14-03-09.mp3"));
}

TEST_F(NamingCollision, ExpressionWithNumTakesTheNextFreeNumber) {
    settings.edit(SettingsPart::All, [&](Config& r) {
        r.autoNameExpression = "rec-NUM";
        r.autoNameNumber = 7;
    });
    // Numbers 7 and 8 are taken and 9 is free. The file with 10 shows that the first gap is used,
    // not the number after the highest.
    touch("rec-007.wav");
    touch("rec-008.wav");
    touch("rec-010.wav");
    EXPECT_EQ(freeAutoNamePath(settings, clock, folder.string(), "wav"), path("rec-009.wav"));
    // Three numbers were tried, 7 + 0, 7 + 1 and 7 + 2, and each try counts. The next call
    // therefore starts at 7 + 3 = 10.
    EXPECT_EQ(config.autoNameCounter, 3);
    // Another format's file of the same name is no collision.
    EXPECT_EQ(freeAutoNamePath(settings, clock, folder.string(), "mp3"), path("rec-010.mp3"));
}

// Without NUM the counter cannot change the name, so a suffix is tried instead, counting up from
// _1, and the counter stays at 0.
TEST_F(NamingCollision, OtherExpressionsGetANumberedSuffix) {
    settings.edit(SettingsPart::All, [&](Config& r) { r.autoNameExpression = "take"; });
    touch("take.wav");
    touch("take_1.wav");
    EXPECT_EQ(freeAutoNamePath(settings, clock, folder.string(), "wav"), path("take_2.wav"));
    EXPECT_EQ(config.autoNameCounter, 0);
}

TEST_F(NamingCollision, NumThatNeverReachesTheNameFallsBackToTheSuffix) {
    // "NUMM" shows "NU" + month, so a new number cannot make the name free.
    settings.edit(SettingsPart::All, [&](Config& r) { r.autoNameExpression = "NUMM"; });
    touch("NUjan.wav");
    // The suffix goes between the name and the extension.
    EXPECT_EQ(freeAutoNamePath(settings, clock, folder.string(), "wav"), path("NUjan_1.wav"));
}

TEST_F(NamingCollision, EmptyExpressionNamesTheFileByItsExtension) {
    settings.edit(SettingsPart::All, [&](Config& r) { r.autoNameExpression = ""; });
    EXPECT_EQ(freeAutoNamePath(settings, clock, folder.string(), "mp3"), path(".mp3"));
    touch(".mp3");
    // The suffix is added to the empty name, so it comes before the dot.
    EXPECT_EQ(freeAutoNamePath(settings, clock, folder.string(), "mp3"), path("_1.mp3"));
}

// A planted link must not send the recording elsewhere, and no other kind of entry may be
// replaced: each counts as taken, the dangling link as much as any.
TEST_F(NamingCollision, AnyKindOfEntryTakesTheName) {
    // Lies inside the test folder, so TearDown removes it along with the rest.
    const fs::path outside = folder / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "target") << "keep";
    // The dangling link points to a file that is never created, so a check that follows links
    // would find nothing and take the name for free. Opening the named pipe for writing could
    // block until a reader appears. The ASSERT_EQ in its lambda leaves only that lambda, not the
    // test.
    const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> kinds = {
        {"dangling link", [&](const fs::path& p) { fs::create_symlink(outside / "none", p); }},
        {"link to a file", [&](const fs::path& p) { fs::create_symlink(outside / "target", p); }},
        {"link to a folder", [&](const fs::path& p) { fs::create_symlink(outside, p); }},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    };
    settings.edit(SettingsPart::All, [&](Config& r) { r.autoNameExpression = "rec-NUM"; });
    for (const auto& [kind, plant] : kinds) {
        SCOPED_TRACE(kind);
        // Without this reset the second round would start at 1 + 2 = 3 and never meet the planted
        // entry.
        settings.edit(SettingsPart::All, [&](Config& r) {
            r.autoNameNumber = 1;
            r.autoNameCounter = 0;
        });
        plant(folder / "rec-001.wav");
        // Getting the same answer in each round also shows that the call does not create the file,
        // as nothing here deletes rec-002.wav.
        EXPECT_EQ(freeAutoNamePath(settings, clock, folder.string(), "wav"), path("rec-002.wav"));
        // Removes a link itself and not its target, so outside remains for the later kinds.
        fs::remove(folder / "rec-001.wav");
    }
}

TEST_F(NamingCollision, SeparatorsCannotLeaveTheFolder) {
    settings.edit(SettingsPart::All, [&](Config& r) { r.autoNameExpression = "../escape"; });
    const std::string result = freeAutoNamePath(settings, clock, folder.string(), "wav");
    // Only the separator is replaced; the two dots stay as ordinary characters of the file name,
    // so the parent is still the folder.
    EXPECT_EQ(fs::path(result).parent_path(), folder);
    EXPECT_EQ(result, path(".._escape.wav"));
}

}  // namespace
