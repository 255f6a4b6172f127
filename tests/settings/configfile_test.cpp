// kvr.xml on a real file system: where it is looked for, what a broken file does, where it is
// saved and that a failed save never leaves a damaged file behind.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/messageboxes.h"
#include "settings/config.h"
#include "settings/configfile.h"

namespace fs = std::filesystem;

namespace {

// One recorded call. The strings are copies, so they stay valid after the caller's own text is
// gone.
struct Message {
    std::string text;
    std::string title;
    MessageIcon icon;
};

// Both methods append to the same list in call order, so an empty list rules out questions as well
// as messages. Nothing here empties the list: a test that loads twice sees the reports of both
// loads unless it clears it in between.
class RecordingMessages : public MessageBoxes {
public:
    void showMessage(const std::string& text, const std::string& title, MessageIcon icon) override {
        shown.push_back({text, title, icon});
    }
    bool askYesNo(const std::string& text, const std::string& title, MessageIcon icon) override {
        shown.push_back({text, title, icon});
        // Answering yes at once keeps a test from waiting for a user.
        return true;
    }
    std::vector<Message> shown;
};

// Binary mode leaves the \r\n line ends as they are on disk. A file that cannot be opened gives an
// empty string, just as an empty file does; use fs::exists where that difference matters.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates the parent folders first, because SetUp leaves the application-data folder uncreated.
// The temporary stream closes at the end of its statement, so the bytes can be read back as soon
// as this returns.
void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Directory order is unspecified, so the names are sorted to make them comparable. Comparing the
// result with just "kvr.xml" also proves that no temporary file remains.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test its own temporary tree with a program folder and a music folder. Loads and saves
// take their paths from folders_, so a test redirects them by changing folders_ before the call.
class SettingsFile : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so this has to be a writable array, and root_ can
        // be set only after the call.
        char pattern[] = "/tmp/kestrova-settings.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "prog");
        fs::create_directories(root_ / "Music");
        // The program and application-data folders end in a slash because file names are appended
        // to them as plain text; settingsDir is compared with these exact strings. The music
        // folder has no slash at the end.
        folders_.programDir = (root_ / "prog").string() + "/";
        // Only the name is set. The folder is not created, so a test can tell whether a save made
        // it.
        folders_.appDataDir = (root_ / "config" / "kestrova").string() + "/";
        folders_.musicDir = (root_ / "Music").string();
    }
    void TearDown() override {
        std::error_code ignored;
        // Entries of the root can be removed only if its owner may write and search it. The
        // error_code overloads keep a failed clean-up from throwing.
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root_, ignored);
    }

    // Joining with / adds no second slash after the one already there, so the path has the same
    // spelling as folders_.programDir + "kvr.xml".
    fs::path programFile() const { return fs::path(folders_.programDir) / "kvr.xml"; }
    fs::path appDataFile() const { return fs::path(folders_.appDataDir) / "kvr.xml"; }

    // A folder beneath a regular file: creating anything in it fails with ENOTDIR, for root too.
    std::string unwritableFolder(const std::string& name) const {
        // Calling this twice in one test is fine: the same plain file is rewritten and both folder
        // names hang beneath it.
        writeFile(root_ / "plainfile", "x");
        return (root_ / "plainfile" / name).string() + "/";
    }

    // A stored file whose values differ from the defaults in a recognisable way.
    static std::string fileWithCard(int card) {
        // Only the card differs from a plain Config, so equal card numbers give equal text. Tests
        // use this both to plant a file and to check later that it is byte for byte unchanged.
        Config record;
        record.cardIndex = card;
        return configToXml(record);
    }

    // Starts from a fresh Config, so a value seen afterwards cannot come from an earlier load.
    // Messages do add up in messages_ across calls.
    Config load() {
        Config record;
        loadconfig("kvr.xml", record, folders_, messages_);
        return record;
    }

    // settingsDir goes in first because defaultconfig leaves it as it finds it.
    Config expectedDefaults(const std::string& settingsDir) const {
        Config record;
        record.settingsDir = settingsDir;
        defaultconfig(record, folders_);
        return record;
    }

    fs::path root_;
    SettingsFolders folders_;
    RecordingMessages messages_;
};

// The default file with extra inserted just before the root's end.
std::string defaultFileWith(const std::string& extra) {
    // Relies on configToXml writing a literal closing tag. If the tag were not found, insert would
    // throw instead of giving a wrong file.
    std::string text = configToXml(Config{});
    text.insert(text.find("</Config>"), extra);
    return text;
}

// About 1 MB: one element with 100,000 attributes of distinct names.
std::string megabyteInOneTag() {
    // The names must differ because XML forbids repeating an attribute in a tag, and a duplicate
    // would be a different reason to refuse the file. Each attribute takes 6 characters plus its
    // digits, from 7 for a0 to 11 for a99999, 1,088,890 in all.
    std::string tag = "<junk";
    for (int i = 0; i < 100000; ++i) tag += " a" + std::to_string(i) + "=\"1\"";
    return defaultFileWith(tag + "/>");
}

// Counterpart of the AMegabyteInOneTag case below: about the same amount of unknown data, but
// spread over many small elements, must not make the file count as broken.
TEST_F(SettingsFile, AMegabyteOfUnknownElementsLoadsWithItsValues) {
    std::string padding;
    // Each element takes 10 characters plus the one or two digits of its name, so the padding
    // alone is 1,190,000 characters and passes the size check below.
    for (int i = 0; i < 100000; ++i) padding += "<x" + std::to_string(i % 100) + " a=\"1\"/>";
    std::string text = fileWithCard(3);
    text.insert(text.find("</Config>"), padding);
    ASSERT_GT(text.size(), 1000000u);
    writeFile(programFile(), text);
    EXPECT_EQ(load().cardIndex, 3);
    EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(SettingsFile, DefaultsWhenNoFileExists) {
    const Config record = load();
    EXPECT_TRUE(messages_.shown.empty());
    // An empty settingsDir means that no settings file was found in either folder.
    EXPECT_EQ(record.settingsDir, "");
    EXPECT_EQ(record.pathDir, folders_.programDir);
    EXPECT_EQ(record.archiveDir, folders_.musicDir);
    // Comparing the XML text checks the stored fields in one go; settingsDir is checked separately
    // above.
    EXPECT_EQ(configToXml(record), configToXml(expectedDefaults("")));

    // The first exit writes into the program folder and leaves the other one uncreated.
    EXPECT_TRUE(saveconfig("kvr.xml", record, folders_, messages_));
    EXPECT_EQ(readFile(programFile()), configToXml(record));
    EXPECT_FALSE(fs::exists(folders_.appDataDir));
    EXPECT_EQ(namesIn(folders_.programDir), std::vector<std::string>{"kvr.xml"});
}

TEST_F(SettingsFile, DefaultsLeaveTheFieldsThatAreNotStored) {
    Config record;
    // These three must survive defaultconfig. The two after them must be reset, and start with
    // values other than their defaults of 0 and 1635 so that the reset shows.
    record.settingsDir = "/kept/";
    record.autoStopEnabled = true;
    record.autoStopSeconds = 30;
    record.autoNameCounter = 12;
    record.voxThreshold = 5;
    defaultconfig(record, folders_);
    EXPECT_EQ(record.settingsDir, "/kept/");
    EXPECT_TRUE(record.autoStopEnabled);
    EXPECT_EQ(record.autoStopSeconds, 30);
    EXPECT_EQ(record.autoNameCounter, 0);
    EXPECT_EQ(record.voxThreshold, 1635);
}

// Cards 1 and 2 tell the two files apart, and settingsDir must name the folder whose file was
// read.
TEST_F(SettingsFile, ProgramFolderFileWinsAndOnlyItIsRewritten) {
    writeFile(programFile(), fileWithCard(1));
    writeFile(appDataFile(), fileWithCard(2));
    Config record = load();
    EXPECT_EQ(record.cardIndex, 1);
    EXPECT_EQ(record.settingsDir, folders_.programDir);

    // A card that neither file holds, so the rewritten file cannot be confused with an old one.
    record.cardIndex = 3;
    ASSERT_TRUE(saveconfig("kvr.xml", record, folders_, messages_));
    EXPECT_EQ(readFile(programFile()), configToXml(record));
    EXPECT_EQ(readFile(appDataFile()), fileWithCard(2));
}

TEST_F(SettingsFile, ApplicationDataFileIsReadWhenTheProgramFolderHasNone) {
    writeFile(appDataFile(), fileWithCard(2));
    const Config record = load();
    EXPECT_EQ(record.cardIndex, 2);
    EXPECT_EQ(record.settingsDir, folders_.appDataDir);
    EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(SettingsFile, OnlyARegularFileCountsAsTheSettingsFile) {
    // The file the load must fall back to in each round; card 2 shows that it was really read.
    writeFile(appDataFile(), fileWithCard(2));
    // An ASSERT inside one of these lambdas leaves only the lambda, not the test, so the checks in
    // the loop still run after it.
    const std::vector<std::pair<const char*, std::function<void()>>> makers = {
        {"folder", [&] { fs::create_directories(programFile()); }},
        {"named pipe", [&] { ASSERT_EQ(::mkfifo(programFile().c_str(), 0644), 0); }},
        {"dangling link", [&] { fs::create_symlink(root_ / "nowhere", programFile()); }},
    };
    for (const auto& [kind, make] : makers) {
        SCOPED_TRACE(kind);
        // Clears what the previous round planted. A missing path is no error, and a link is
        // removed without touching its target.
        fs::remove_all(programFile());
        make();
        // Opening a pipe for reading normally blocks until something opens it for writing, so a
        // loader that did not look at the kind of file first would hang here.
        const Config record = load();
        EXPECT_EQ(record.settingsDir, folders_.appDataDir);
        EXPECT_EQ(record.cardIndex, 2);
        EXPECT_TRUE(messages_.shown.empty());
    }
}

TEST_F(SettingsFile, FolderNameWithAmpersandAndAccentsSurvivesSaveAndLoad) {
    Config record = load();
    // Mixes one é as valid UTF-8 (C3 A9) with two lone E9 bytes, which are not valid UTF-8. File
    // names on this platform may hold such bytes.
    record.archiveDir = "/home/ann/Rock & Roll/Caf\xC3\xA9 \xE9t\xE9";
    ASSERT_TRUE(saveconfig("kvr.xml", record, folders_, messages_));
    const std::string text = readFile(programFile());
    // The pair C3 A9 becomes the real character E9, while a stray byte E9 becomes EFE9, which is
    // EF00 plus the byte. The two stay distinct, so loading can give back the exact original
    // bytes.
    EXPECT_NE(text.find("<archive dir=\"/home/ann/Rock &amp; Roll/Caf&#xE9; "
                        "&#xEFE9;t&#xEFE9;\"/>\r\n"),
              std::string::npos);
    EXPECT_EQ(load().archiveDir, record.archiveDir);
}

// A broken file is moved aside, not deleted, and the defaults apply.
class SettingsBrokenFile : public SettingsFile,
                           public testing::WithParamInterface<std::pair<const char*, std::string>> {
};

// The first half of the parameter names the test and the second is the file's content.
TEST_P(SettingsBrokenFile, IsMovedAsideReportedAndReplacedByDefaults) {
    const std::string broken = GetParam().second;
    writeFile(programFile(), broken);
    // A sound file in the other folder must not step in: a broken program-folder file leads to
    // defaults, not to card 2.
    writeFile(appDataFile(), fileWithCard(2));
    Config record = load();

    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0].text, "Error loading settings. Default settings will be restored");
    EXPECT_EQ(messages_.shown[0].icon, MessageIcon::Information);
    EXPECT_FALSE(fs::exists(programFile()));
    EXPECT_EQ(readFile(folders_.programDir + "kvr.xml.broken"), broken);
    // The folder of the broken file stays the chosen one, so the next save goes back there.
    EXPECT_EQ(record.settingsDir, folders_.programDir);
    EXPECT_EQ(configToXml(record), configToXml(expectedDefaults(folders_.programDir)));
    EXPECT_EQ(readFile(appDataFile()), fileWithCard(2)) << "the other folder's file was touched";

    // The next exit writes a fresh, loadable file.
    ASSERT_TRUE(saveconfig("kvr.xml", record, folders_, messages_));
    // The report from the first load is still in the list and would hide whether the second load
    // was silent.
    messages_.shown.clear();
    EXPECT_EQ(load().settingsDir, folders_.programDir);
    EXPECT_TRUE(messages_.shown.empty());
}

// NotXml passes its length of 10 because the text starts with a zero byte and would otherwise end
// there as an empty string. AMegabyteInOneTag is well-formed XML and is still expected to be
// refused. The replace with a count of 0 is an insertion: it adds a confirmations element that has
// no attributes. The case names become part of the test names, so they may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Contents, SettingsBrokenFile,
    testing::Values(
        std::make_pair("Empty", std::string()),
        std::make_pair("Truncated", configToXml(Config{}).substr(0, 300)),
        std::make_pair("NotXml", std::string("\x00\x01garbage\xFF", 10)),
        std::make_pair("MissingAttribute", std::string("<Config><wma/></Config>")),
        std::make_pair("AMegabyteInOneTag", megabyteInOneTag()),
        std::make_pair("ConfirmationsWithoutAsk",
                       configToXml(Config{}).replace(configToXml(Config{}).find("</Config>"), 0,
                                                     "<confirmations/>"))),
    [](const auto& param) { return std::string(param.param.first); });

// The failure of the first folder is not an error for the user as long as the second one takes the
// file. Loading again then finds it there, as the program folder has none.
TEST_F(SettingsFile, UnwritableProgramFolderSendsTheFileToApplicationData) {
    folders_.programDir = unwritableFolder("prog");
    Config record = load();
    record.cardIndex = 4;
    ASSERT_TRUE(saveconfig("kvr.xml", record, folders_, messages_));
    EXPECT_TRUE(messages_.shown.empty()) << "the fall-back is not reported";
    EXPECT_EQ(readFile(appDataFile()), configToXml(record));
    EXPECT_EQ(load().cardIndex, 4);
}

TEST_F(SettingsFile, InstalledProgramKeepsItsSettingsInApplicationDataOnly) {
    // The program folder can be written (as root can write /usr/share), and holds a file.
    folders_.programDirHoldsSettings = false;
    // This file must be neither read nor changed, though nothing but the flag above stands in the
    // way.
    writeFile(programFile(), fileWithCard(1));
    Config record = load();
    EXPECT_EQ(record.settingsDir, "") << "a file in an installed program's folder was read";
    EXPECT_EQ(record.cardIndex, expectedDefaults("").cardIndex);

    record.cardIndex = 5;
    ASSERT_TRUE(saveconfig("kvr.xml", record, folders_, messages_));
    EXPECT_TRUE(messages_.shown.empty());
    EXPECT_EQ(readFile(appDataFile()), configToXml(record));
    EXPECT_EQ(readFile(programFile()), fileWithCard(1));
    EXPECT_EQ(load().cardIndex, 5);
}

TEST_F(SettingsFile, NeitherFolderWritableReportsAndReturnsFalse) {
    folders_.programDir = unwritableFolder("prog");
    folders_.appDataDir = unwritableFolder("config/kestrova");
    ASSERT_FALSE(saveconfig("kvr.xml", Config{}, folders_, messages_));
    ASSERT_EQ(messages_.shown.size(), 1u);
    const std::string& text = messages_.shown[0].text;
    // rfind with start position 0 can match only at the beginning, so this tests for a prefix. The
    // path reported is the application-data one, the last place tried.
    EXPECT_EQ(text.rfind("Settings could not be saved: " + folders_.appDataDir + "kvr.xml", 0), 0u)
        << text;
    // The system's text for ENOTDIR, the error that unwritableFolder provokes.
    EXPECT_NE(text.find("Not a directory"), std::string::npos) << text;
}

TEST_F(SettingsFile, ASaveThatRunsOutOfSpaceKeepsTheOldFiles) {
    writeFile(programFile(), fileWithCard(1));
    writeFile(appDataFile(), fileWithCard(2));
    Config record;
    // The folder name alone is longer than the limit of 1000 bytes set below, so the file cannot
    // fit however short the rest of it is.
    record.archiveDir = std::string(2000, 'a');

    // A file-size limit makes every write past 1000 bytes fail, as a full disk would.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    // Only the soft limit is lowered. A process without privileges could not raise a lowered hard
    // limit again.
    small.rlim_cur = 1000;
    // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with EFBIG instead.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked later, so that no failed assertion can leave the test before
    // the limit and the signal handler are restored.
    const bool saved = saveconfig("kvr.xml", record, folders_, messages_);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_NE(messages_.shown[0].text.find("File too large"), std::string::npos)
        << messages_.shown[0].text;
    // Both old files must be whole, since the save is refused in the program folder and then in
    // the other one too.
    EXPECT_EQ(readFile(programFile()), fileWithCard(1));
    EXPECT_EQ(readFile(appDataFile()), fileWithCard(2));
    EXPECT_EQ(namesIn(folders_.programDir), std::vector<std::string>{"kvr.xml"})
        << "a temporary file was left behind";
    EXPECT_EQ(namesIn(folders_.appDataDir), std::vector<std::string>{"kvr.xml"});
}

TEST_F(SettingsFile, SavingKeepsTheFilesPermissionsAndFollowsALink) {
    const fs::path real = root_ / "dotfiles" / "kvr.xml";
    writeFile(real, fileWithCard(1));
    // Mode 0600 is narrower than what a new file usually gets, so a save that created a file
    // without copying the mode would show.
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(real, programFile());

    Config record;
    record.cardIndex = 5;
    ASSERT_TRUE(saveconfig("kvr.xml", record, folders_, messages_));
    // Renaming a new file over kvr.xml would turn the link into a regular file and leave the real
    // one outdated.
    EXPECT_TRUE(fs::is_symlink(programFile()));
    EXPECT_EQ(readFile(real), configToXml(record));
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// Root ignores permission bits, so the read-only cases run in a child without privileges.
// Something that is not a regular file planted as kvr.xml, directly or behind a link. The
// targets live in the test's own folder; what matters is that they keep their kind.
struct Planted {
    const char* name;
    // Plants it at file (whose folder exists) with helpers under scratch; returns what must
    // still be true of scratch afterwards.
    std::function<std::function<void()>(const fs::path& file, const fs::path& scratch)> plant;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Planted.
// Without it a parameter would be printed as raw bytes.
void PrintTo(const Planted& planted, std::ostream* os) {
    *os << planted.name;
}

void makeFifo(const fs::path& path) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
}

// Returns a check to be run after the save. The path is captured by value because the argument may
// be gone by then.
std::function<void()> stillFifo(const fs::path& path) {
    return [path] { EXPECT_TRUE(fs::is_fifo(path)) << path << " was written through"; };
}

void makeSocket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, to leave room for the terminating zero that strcpy writes.
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    // bind creates the socket's entry in the file system, and that entry stays after the
    // descriptor is closed.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// Each entry plants its object before the save and hands back the check to run after it. New
// entries must capture their paths by value, because the tests pass temporaries.
const Planted kPlanted[] = {
    {"Fifo",
     [](const fs::path& file, const fs::path&) {
         makeFifo(file);
         return stillFifo(file);
     }},
    {"LinkToFifo",
     [](const fs::path& file, const fs::path& scratch) {
         makeFifo(scratch / "pipe");
         fs::create_symlink(scratch / "pipe", file);
         return [file, scratch, fifo = stillFifo(scratch / "pipe")] {
             fifo();
             EXPECT_TRUE(fs::is_symlink(file));
         };
     }},
    {"LinkToLinkToFifo",
     [](const fs::path& file, const fs::path& scratch) {
         makeFifo(scratch / "pipe");
         // kvr.xml leads to hop and hop to pipe. Following a single link finds just another link,
         // so the kind has to be judged at the end of the chain.
         fs::create_symlink(scratch / "pipe", scratch / "hop");
         fs::create_symlink(scratch / "hop", file);
         return stillFifo(scratch / "pipe");
     }},
    {"LinkToSocket",
     [](const fs::path& file, const fs::path& scratch) {
         makeSocket(scratch / "sock");
         fs::create_symlink(scratch / "sock", file);
         return std::function<void()>(
             [scratch] { EXPECT_TRUE(fs::is_socket(scratch / "sock")) << "written through"; });
     }},
    {"LinkToFolder",
     [](const fs::path& file, const fs::path& scratch) {
         fs::create_directories(scratch / "dir");
         fs::create_symlink(scratch / "dir", file);
         return std::function<void()>([scratch] {
             EXPECT_TRUE(fs::is_directory(scratch / "dir"));
             // Still being a folder is not enough: the save must not have put a file inside it
             // through the link either.
             EXPECT_TRUE(fs::is_empty(scratch / "dir"));
         });
     }},
    {"DanglingLink",
     [](const fs::path& file, const fs::path& scratch) {
         fs::create_symlink(scratch / "nothing", file);
         return std::function<void()>([file, scratch] {
             // symlink_status does not follow links, so anything created under the target's name
             // is noticed.
             EXPECT_FALSE(fs::exists(fs::symlink_status(scratch / "nothing")));
             EXPECT_TRUE(fs::is_symlink(file));
         });
     }},
};

class SettingsPlanted : public SettingsFile, public testing::WithParamInterface<Planted> {};

// In the program folder it only sends the save to the application-data folder, unreported,
// as an unwritable program folder does.
TEST_P(SettingsPlanted, InTheProgramFolderIsLeftAloneAndTheSaveGoesToApplicationData) {
    fs::create_directories(root_ / "scratch");
    const auto unchanged = GetParam().plant(programFile(), root_ / "scratch");
    Config record;
    record.cardIndex = 6;
    ASSERT_TRUE(saveconfig("kvr.xml", record, folders_, messages_));
    EXPECT_TRUE(messages_.shown.empty());
    unchanged();
    EXPECT_EQ(readFile(appDataFile()), configToXml(record));
}

// In both folders: nothing is written anywhere and the user is told where and why.
TEST_P(SettingsPlanted, InBothFoldersIsLeftAloneAndReported) {
    // The entries use fixed helper names such as pipe, so planting twice in one scratch folder
    // would fail on the second mkfifo.
    fs::create_directories(root_ / "scratch1");
    fs::create_directories(root_ / "scratch2");
    // Planting needs the file's folder to exist, and SetUp creates only the program folder.
    fs::create_directories(folders_.appDataDir);
    const auto programUnchanged = GetParam().plant(programFile(), root_ / "scratch1");
    const auto appDataUnchanged = GetParam().plant(appDataFile(), root_ / "scratch2");
    ASSERT_FALSE(saveconfig("kvr.xml", Config{}, folders_, messages_));
    programUnchanged();
    appDataUnchanged();
    ASSERT_EQ(messages_.shown.size(), 1u);
    const std::string& text = messages_.shown[0].text;
    EXPECT_EQ(text.rfind("Settings could not be saved: " + appDataFile().string() + ": ", 0), 0u)
        << text;
    EXPECT_EQ(messages_.shown[0].icon, MessageIcon::Error);
    // No temporary file was left beside either.
    EXPECT_EQ(namesIn(folders_.programDir), std::vector<std::string>{"kvr.xml"});
    EXPECT_EQ(namesIn(folders_.appDataDir), std::vector<std::string>{"kvr.xml"});
}

INSTANTIATE_TEST_SUITE_P(Kinds, SettingsPlanted, testing::ValuesIn(kPlanted),
                         [](const auto& param) { return std::string(param.param.name); });

// The parameter is true when the program folder is read-only and false when only the file in it
// is.
class SettingsReadOnly : public SettingsFile, public testing::WithParamInterface<bool> {};

TEST_P(SettingsReadOnly, ProgramFolderFileIsLoadedButTheSaveGoesToApplicationData) {
    const bool folderReadOnly = GetParam();
    writeFile(programFile(), fileWithCard(1));
    fs::create_directories(folders_.appDataDir);
    const auto everyone = fs::perms::all;
    // mkdtemp makes the root accessible to its owner alone. A child running as another user needs
    // search permission on each folder down to the files, and write permission in the
    // application-data folder.
    fs::permissions(root_, everyone);
    fs::permissions(root_ / "config", everyone);
    fs::permissions(folders_.appDataDir, everyone);
    // In the ReadOnlyFile case the folder stays writable, so a rename could still replace this
    // file. The test expects the save to respect the file's own mode and go elsewhere.
    fs::permissions(programFile(),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(folders_.programDir,
                    folderReadOnly
                        ? fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec
                        : everyone);

    // Dropped user and group ids cannot be regained, so this happens in a child and the parent
    // stays able to clean up.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once the user id is dropped, the process may no longer change its
        // group. A child not started as root keeps its own user.
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
        // The child works on a copy of the parent's memory, so its messages are judged here and
        // reach the parent only through the exit code.
        RecordingMessages messages;
        for (int run = 0; run < 2; ++run) {  // every start loads the old file
            Config record;
            loadconfig("kvr.xml", record, folders_, messages);
            // The exit code tells which step failed: 10 dropping privileges, 11 loading, 12
            // saving, 13 an unexpected message. _exit also skips TearDown, which would otherwise
            // delete the tree while the parent still needs it.
            if (record.cardIndex != 1 || record.settingsDir != folders_.programDir) ::_exit(11);
            record.cardIndex = 6;
            if (!saveconfig("kvr.xml", record, folders_, messages)) ::_exit(12);
        }
        ::_exit(messages.shown.empty() ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(programFile()), fileWithCard(1));
    // The child changed just the card of what it loaded, so the saved text equals a default file
    // with card 6.
    EXPECT_EQ(readFile(appDataFile()), fileWithCard(6));
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsReadOnly, testing::Values(false, true),
                         [](const auto& param) {
                             return std::string(param.param ? "ReadOnlyFolder" : "ReadOnlyFile");
                         });

// The folders of this user and this executable.
class SettingsSystemFolders : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kestrova-folders.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* value = std::getenv(name);
            // nullopt records that a variable was not set, which differs from set but empty. The
            // value is copied because a later setenv may invalidate the pointer from getenv.
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override {
        // Restores the recorded variables, including names a test has added to saved_ itself, so
        // later tests in the same process see the original environment.
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    fs::path root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(SettingsSystemFolders, FollowTheUserAndTheExecutable) {
    const std::string home = (root_ / "home").string();
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);

    ::setenv("XDG_CONFIG_HOME", (root_ / "cfg").c_str(), 1);
    auto folders = systemSettingsFolders();
    // The cfg folder does not exist, so the path must be worked out from the variable alone.
    EXPECT_EQ(folders.appDataDir, (root_ / "cfg").string() + "/kestrova/");
    ASSERT_FALSE(folders.programDir.empty());
    EXPECT_EQ(folders.programDir.back(), '/');
    // This is the name of the test executable; renaming it means changing this line as well.
    EXPECT_TRUE(fs::exists(folders.programDir + "kestrova_settings_tests"));

    // A relative XDG_CONFIG_HOME is not valid and is ignored.
    ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
    EXPECT_EQ(systemSettingsFolders().appDataDir, home + "/.config/kestrova/");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(systemSettingsFolders().appDataDir, home + "/.config/kestrova/");
}

// XDG_MUSIC_DIR, looked up as xdg-user-dirs does: user-dirs.dirs first, then the environment,
// then ~/Music; the folder need not exist (it is made when a recording first needs it).
TEST_F(SettingsSystemFolders, MusicFolderFollowsXdgUserDirs) {
    const std::string home = (root_ / "home").string();
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "cfg").c_str(), 1);
    // SetUp does not record this variable. It must be added before the loop first changes it, or
    // TearDown could not restore it.
    saved_.emplace_back("XDG_MUSIC_DIR",
                        std::getenv("XDG_MUSIC_DIR")
                            ? std::optional<std::string>(std::getenv("XDG_MUSIC_DIR"))
                            : std::nullopt);
    struct Case {
        const char* name;
        const char* userDirs;     // nullptr: no file
        const char* environment;  // nullptr: not set
        std::string expected;
    };
    // In QuotedCharacters the file holds \"Hi\" \$5 and the backslashes must go, giving "Hi" $5.
    // DisabledMeansHome expects $HOME/ without its last slash. RelativeIsNotValid gives a relative
    // path in both the file and the environment, so both are passed over and ~/Music remains.
    const Case cases[] = {
        {"NothingSaysSo", nullptr, nullptr, home + "/Music"},
        {"FromTheFile", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Tunes\"\n",
         nullptr, home + "/Tunes"},
        {"AbsoluteInTheFile", "# written by xdg-user-dirs-update\nXDG_MUSIC_DIR=\"/srv/audio\"\n",
         nullptr, "/srv/audio"},
        {"DisabledMeansHome", "XDG_MUSIC_DIR=\"$HOME/\"\n", nullptr, home},
        {"QuotedCharacters", "XDG_MUSIC_DIR=\"$HOME/Say \\\"Hi\\\" \\$5\"\n", nullptr,
         home + "/Say \"Hi\" $5"},
        {"LastLineCounts", "XDG_MUSIC_DIR=\"$HOME/Old\"\nXDG_MUSIC_DIR=\"$HOME/New\"\n", nullptr,
         home + "/New"},
        {"FileWinsOverEnvironment", "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n", "/srv/env-music",
         home + "/Tunes"},
        {"EnvironmentWithoutTheKey", "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n", "/srv/env-music",
         "/srv/env-music"},
        {"RelativeIsNotValid", "XDG_MUSIC_DIR=\"Tunes\"\n", "relative/env", home + "/Music"},
        {"AccentedName", "XDG_MUSIC_DIR=\"$HOME/M\xc3\xbasica\"\n", nullptr,
         home + "/M\xc3\xbasica"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's file, or does nothing if there is none. The variable below
        // is likewise set or unset in each round, so no case inherits from the one before.
        fs::remove(root_ / "cfg" / "user-dirs.dirs");
        if (c.userDirs) writeFile(root_ / "cfg" / "user-dirs.dirs", c.userDirs);
        if (c.environment) {
            ::setenv("XDG_MUSIC_DIR", c.environment, 1);
        } else {
            ::unsetenv("XDG_MUSIC_DIR");
        }
        EXPECT_EQ(userMusicDir(), c.expected);
        EXPECT_EQ(systemSettingsFolders().musicDir, c.expected);
        // The home folder exists from the start, so it is exempt; other results must not come into
        // being through the lookup.
        EXPECT_FALSE(fs::exists(c.expected) && c.expected != home) << "made by looking it up";
    }
}

// Which executables count as installed: only PREFIX/bin/NAME whose PREFIX/share/kestrova/
// exists; any other folder is a program folder of its own.
struct Layout {
    const char* name;
    const char* executable;         // under the test's root
    std::vector<const char*> dirs;  // created under the root
    const char* dataDir;            // expected, under the root; nullptr for none
    // Defaults to none so that most layouts can leave it out. It serves to put a regular file
    // where the data folder would be.
    const char* file = nullptr;     // a regular file created under the root
};

void PrintTo(const Layout& layout, std::ostream* os) {
    *os << layout.name;
}

class SettingsInstalledLayout : public testing::TestWithParam<Layout> {};

TEST_P(SettingsInstalledLayout, IsRecognisedByItsDataFolder) {
    char pattern[] = "/tmp/kestrova-layout.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    for (const char* dir : GetParam().dirs) fs::create_directories(root / dir);
    if (GetParam().file) writeFile(root / GetParam().file, "x");
    // The executable itself is never created: only its path is passed, and the folders around it
    // decide the answer.
    const std::string found = installedDataDir((root / GetParam().executable).string());
    const char* expected = GetParam().dataDir;
    // An empty string means not installed. A found folder comes back with a slash at the end,
    // which the expected paths in the table leave out.
    EXPECT_EQ(found, expected ? (root / expected).string() + "/" : std::string());
    fs::remove_all(root);
}

// Installed turns usr/bin/kestrova into usr/share/kestrova/. NotABinFolder and BuildFolder do have
// a matching share/kestrova beside the program's folder, but that folder is not called bin, so
// they must give nothing.
INSTANTIATE_TEST_SUITE_P(
    Layouts, SettingsInstalledLayout,
    testing::Values(
        Layout{"Installed",
               "usr/bin/kestrova",
               {"usr/bin", "usr/share/kestrova"},
               "usr/share/kestrova"},
        Layout{"BinWithoutData", "usr/bin/kestrova", {"usr/bin", "usr/share"}, nullptr},
        Layout{"DataIsAFile", "usr/bin/kestrova", {"usr/bin"}, nullptr, "usr/share/kestrova"},
        Layout{"NotABinFolder",
               "opt/kestrova/kestrova",
               {"opt/kestrova", "opt/share/kestrova"},
               nullptr},
        Layout{"BuildFolder", "build/kestrova", {"build", "share/kestrova"}, nullptr}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
