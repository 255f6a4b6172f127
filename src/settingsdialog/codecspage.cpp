// SettingsDialog: the Codecs page and its codec pages (MP3, WMA, WAV, FLAC, Opus), and the WMA
// format list built on first need. Main thread only.

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "common/logging.h"
#include "common/messageboxes.h"
#include "settings/settings.h"
#include "settingsdialog/eventrule.h"
#include "settingsdialog/settingsdialog.h"
#include "writers/encoderconfig.h"
#include "writers/wmaformats.h"

namespace {

// Items go in the order given, and callers store and compare their positions. An empty list makes
// a box that is filled later.
QComboBox* makeList(QWidget* parent, const char* name, std::initializer_list<const char*> items) {
    auto* list = new QComboBox(parent);
    list->setObjectName(QString::fromLatin1(name));
    for (const char* item : items) list->addItem(QString::fromLatin1(item));
    return list;
}

// The item position is the position in kDialogSampleRates, and the settings store that position
// rather than the rate in hertz.
void fillSampleRates(QComboBox* list) {
    for (int32_t rate : kDialogSampleRates) list->addItem(QString::number(rate));
}

}  // namespace

// A codec is known by one number throughout: its row in the list, its page in Notebook2 and the
// stored codecIndex. A new codec therefore needs the same place in the name list and in the stack,
// and its own case in formatChoice.
QWidget* SettingsDialog::buildCodecsPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("mp3"));

    auto* choice = new QGroupBox(QStringLiteral("  Select audio codec:  "), page);
    codecs = new QListWidget(choice);
    codecs->setAccessibleName(QStringLiteral("Audio codec"));
    codecs->setObjectName(QStringLiteral("codecs"));
    for (const char* name : {"MPEG Layer3", "Windows Media Audio 9", "WAV", "FLAC", "Opus"})
        codecs->addItem(QString::fromLatin1(name));
    // Sized so that all rows show without scrolling. The items must be added first, because
    // sizeHintForRow gives -1 for an empty list. With rows of 18 pixels and a frame of 1, five
    // rows need 18 * 5 + 2 * 1 + 4 = 96 pixels.
    codecs->setFixedHeight(codecs->sizeHintForRow(0) * codecs->count() + 2 * codecs->frameWidth() +
                           4);
    auto* choiceColumn = new QVBoxLayout(choice);
    choiceColumn->addWidget(codecs);

    Notebook2 = new QStackedWidget(page);
    Notebook2->setObjectName(QStringLiteral("Notebook2"));
    // The pages follow the order of the codec names above, as codecsChange uses the row directly
    // as the page index.
    Notebook2->addWidget(buildMp3Page());
    Notebook2->addWidget(buildWmaPage());
    Notebook2->addWidget(buildWavPage());
    Notebook2->addWidget(buildFlacPage());
    Notebook2->addWidget(buildOpusPage());

    ok = new QPushButton(QStringLiteral("Se&lect this format"), page);
    ok->setObjectName(QStringLiteral("ok"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter in another field
    // could then press this one and change the format.
    ok->setAutoDefault(false);
    auto* okRow = new QHBoxLayout;
    okRow->addStretch(1);
    okRow->addWidget(ok);

    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(choice);
    column->addWidget(Notebook2, 1);
    column->addLayout(okRow);

    // The new row is not passed on, as codecsChange reads it from the list. selectFromCode blocks
    // this signal, so code that selects a row that way has to call codecsChange itself to switch
    // the page.
    connect(codecs, &QListWidget::currentRowChanged, this, [this] { codecsChange(); });
    connect(ok, &QPushButton::clicked, this, [this] { okClick(); });
    return page;
}

// Builds the MP3 controls without values: createMp3Page loads the stored ones, and
// samplerateChange fills the three bitrate lists.
QWidget* SettingsDialog::buildMp3Page() {
    auto* page = new QGroupBox(QStringLiteral("  MP3 Settings  "));
    page->setObjectName(QStringLiteral("mp3page"));
    samplerate = makeList(page, "samplerate", {});
    fillSampleRates(samplerate);
    mode = makeList(page, "mode", {"Stereo", "Joint stereo", "Dual channel", "Mono"});
    vbrmode =
        makeList(page, "vbrmode", {"Constant Bitrate", "Variable Bitrate", "Average Bitrate"});
    // Left empty, like maxbitrate and avgbitrate, because the bitrates on offer depend on the
    // sample rate.
    bitrate = makeList(page, "bitrate", {});
    maxbitrate = makeList(page, "maxbitrate", {});
    maxbitlabel = new QLabel(QStringLiteral("Ma&ximum Bitrate:"), page);
    maxbitlabel->setObjectName(QStringLiteral("maxbitlabel"));
    maxbitlabel->setBuddy(maxbitrate);

    // One page for each item of vbrmode, in the same order: 0 constant, 1 variable, 2 average.
    // vbrmodeChange shows the page with the index of the chosen item.
    Notebook3 = new QStackedWidget(page);
    Notebook3->setObjectName(QStringLiteral("Notebook3"));
    Notebook3->addWidget(new QWidget);  // constant bitrate: nothing more to choose
    auto* vbrPage = new QWidget;
    vbrquality = new QSlider(Qt::Horizontal, vbrPage);
    vbrquality->setObjectName(QStringLiteral("vbrquality"));
    // Stored qualities outside this range are clamped when loaded, so a 9 would show as 8.
    vbrquality->setRange(0, 8);
    vbrquality->setTickPosition(QSlider::TicksBelow);
    vbrquality->setTickInterval(1);
    vbrquality->setPageStep(1);
    auto* vbrForm = new QFormLayout(vbrPage);
    vbrForm->setContentsMargins(0, 0, 0, 0);
    vbrForm->addRow(QStringLiteral("&Quality:"), vbrquality);
    Notebook3->addWidget(vbrPage);
    auto* abrPage = new QWidget;
    avgbitrate = makeList(abrPage, "avgbitrate", {});
    auto* abrForm = new QFormLayout(abrPage);
    abrForm->setContentsMargins(0, 0, 0, 0);
    abrForm->addRow(QStringLiteral("&Targeted Bitrate:"), avgbitrate);
    Notebook3->addWidget(abrPage);

    crc = new QCheckBox(QStringLiteral("C&hecksum"), page);
    crc->setObjectName(QStringLiteral("crc"));

    auto* form = new QFormLayout(page);
    form->addRow(QStringLiteral("Sample &Rate:"), samplerate);
    form->addRow(QStringLiteral("&Mode:"), mode);
    form->addRow(QStringLiteral("&Encoding Mode:"), vbrmode);
    form->addRow(QStringLiteral("&Bitrate:"), bitrate);
    form->addRow(maxbitlabel, maxbitrate);
    form->addRow(Notebook3);
    form->addRow(crc);

    // activated fires for a user's choice only, not for setCurrentIndex. Code that sets these
    // boxes must bring the dependent controls up to date itself, as createMp3Page does.
    connect(samplerate, &QComboBox::activated, this, [this] { samplerateChange(); });
    connect(vbrmode, &QComboBox::activated, this, [this] { vbrmodeChange(); });
    return page;
}

// The format list stays empty here, and ensureWmaList fills it on first need, so building the
// dialog does not have to enumerate the encoders.
QWidget* SettingsDialog::buildWmaPage() {
    auto* page = new QGroupBox(QStringLiteral("  WMA Settings  "));
    page->setObjectName(QStringLiteral("wma"));
    wmaconfig = new QListWidget(page);
    wmaconfig->setAccessibleName(QStringLiteral("WMA format"));
    wmaconfig->setObjectName(QStringLiteral("wmaconfig"));
    wmawarning = new QLabel(QStringLiteral("Kestrova needs you to install \nthe FFmpeg libraries "
                                           "with WMA support (libavcodec, libavformat)."),
                            page);
    wmawarning->setObjectName(QStringLiteral("wmawarning"));
    wmawarning->setWordWrap(true);
    QFont bold = wmawarning->font();
    bold.setBold(true);
    wmawarning->setFont(bold);
    QPalette red = wmawarning->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    wmawarning->setPalette(red);
    wmalink = new QLabel(
        QStringLiteral("<a href=\"help:formats.html\">Click here to read how to install the "
                       "FFmpeg libraries</a>"),
        page);
    wmalink->setObjectName(QStringLiteral("wmalink"));
    wmalink->setCursor(Qt::PointingHandCursor);
    wmalink->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The warning and the link stay hidden until showWmaState knows whether the encoders are
    // missing.
    wmawarning->hide();
    wmalink->hide();
    auto* column = new QVBoxLayout(page);
    column->addWidget(wmaconfig, 1);
    column->addWidget(wmawarning);
    column->addWidget(wmalink);
    connect(wmalink, &QLabel::linkActivated, this, [this] { wmalinkClick(); });
    return page;
}

QWidget* SettingsDialog::buildWavPage() {
    auto* page = new QGroupBox(QStringLiteral("  WAV Settings  "));
    page->setObjectName(QStringLiteral("wav"));
    wavrate = makeList(page, "wavrate", {});
    fillSampleRates(wavrate);
    // The item order runs against the channel count: item 0 is two channels and item 1 is one, so
    // formatChoice gets the count as 2 - index.
    wavmode = makeList(page, "wavmode", {"Stereo", "Mono"});
    cdquality = new QCheckBox(QStringLiteral("Audio CD &Quality"), page);
    cdquality->setObjectName(QStringLiteral("cdquality"));
    auto* note = new QLabel(QStringLiteral("Choose this option to create WAV files compatible "
                                           "with CD audio format in order to burn custom audio "
                                           "CD."),
                            page);
    note->setWordWrap(true);
    auto* form = new QFormLayout(page);
    form->addRow(QStringLiteral("Sample &Rate:"), wavrate);
    form->addRow(QStringLiteral("&Mode:"), wavmode);
    form->addRow(cdquality);
    form->addRow(note);
    // clicked is not emitted by setChecked, so a change from code reaches the handler only through
    // setCheckedFromCode, and it runs once either way.
    connect(cdquality, &QCheckBox::clicked, this, [this] { cdqualityClick(); });
    return page;
}

QWidget* SettingsDialog::buildFlacPage() {
    auto* page = new QGroupBox(QStringLiteral("  FLAC Settings  "));
    page->setObjectName(QStringLiteral("flac"));
    flaccompression = new QSlider(Qt::Horizontal, page);
    flaccompression->setObjectName(QStringLiteral("flaccompression"));
    flaccompression->setAccessibleName(QStringLiteral("FLAC compression level"));
    flaccompression->setRange(kMinFlacCompression, kMaxFlacCompression);
    flaccompression->setTickPosition(QSlider::TicksBelow);
    flaccompression->setTickInterval(1);
    flaccompression->setPageStep(1);
    flaclevel = new QLabel(page);
    flaclevel->setObjectName(QStringLiteral("flaclevel"));
    auto* note = new QLabel(QStringLiteral("FLAC is lossless: the file holds the recording in "
                                           "the capture format in use, sample for sample, in "
                                           "a third to half the size of WAV. A higher level "
                                           "makes smaller files and takes longer."),
                            page);
    note->setWordWrap(true);
    auto* form = new QFormLayout(page);
    form->addRow(QStringLiteral("&Compression:"), flaccompression);
    form->addRow(QString(), flaclevel);
    form->addRow(note);
    // valueChanged follows the bar while the user moves it. A position set through
    // setPositionFromCode does not emit it.
    connect(flaccompression, &QSlider::valueChanged, this, [this] { showFlacLevel(); });
    return page;
}

QWidget* SettingsDialog::buildOpusPage() {
    auto* page = new QGroupBox(QStringLiteral("  Opus Settings  "));
    page->setObjectName(QStringLiteral("opus"));
    opusbitrate = new QSpinBox(page);
    opusbitrate->setObjectName(QStringLiteral("opusbitrate"));
    opusbitrate->setAccessibleName(QStringLiteral("Opus bitrate"));
    opusbitrate->setRange(kMinOpusBitrate, kMaxOpusBitrate);
    opusbitrate->setSingleStep(8);
    opusbitrate->setSuffix(QStringLiteral(" kbps"));
    auto* note = new QLabel(QStringLiteral("Opus files play at 48 kHz: other capture rates are "
                                           "converted. 64 kbps suits speech, 96 to 128 kbps "
                                           "music."),
                            page);
    note->setWordWrap(true);
    auto* form = new QFormLayout(page);
    form->addRow(QStringLiteral("&Bitrate:"), opusbitrate);
    form->addRow(note);
    return page;
}

// Loads the stored FLAC level and Opus bitrate into their pages.
void SettingsDialog::createOpenFormatPages() {
    setPositionFromCode(flaccompression, config_.flacCompression, nullptr);
    // Called outright because the bar was moved with its signals blocked and no handler. It also
    // fills the label when the stored level equals the bar's present position and nothing moved.
    showFlacLevel();
    const QSignalBlocker quiet(opusbitrate);
    // QSpinBox forces the value into its range, so a stored bitrate beyond the limits shows as the
    // nearest limit.
    opusbitrate->setValue(config_.opusBitrate);
}

void SettingsDialog::showFlacLevel() {
    const int level = flaccompression->value();
    // Levels that match none of the three named ones show the number alone.
    const QString words = level == kMinFlacCompression       ? QStringLiteral(" (fastest)")
                          : level == kMaxFlacCompression     ? QStringLiteral(" (smallest)")
                          : level == kDefaultFlacCompression ? QStringLiteral(" (default)")
                                                             : QString();
    flaclevel->setText(QStringLiteral("Level %1").arg(level) + words);
}

void SettingsDialog::createWavPage() {
    // wavMode holds a channel count: 2 selects item 0, Stereo, and any other value selects item 1,
    // Mono.
    selectFromCode(wavmode, config_.wavMode == 2 ? 0 : 1);
    selectFromCode(wavrate, config_.wavRate);
    // Comes after the stored rate and mode are selected: if this ticks the box, cdqualityClick
    // replaces both with the CD values. In the other order the stored values would overwrite them.
    setCheckedFromCode(cdquality, config_.wavCdQuality, [this] { cdqualityClick(); });
    // Set here as well, because cdqualityClick does not run when the box already had the stored
    // state.
    wavrate->setEnabled(!config_.wavCdQuality);
    wavmode->setEnabled(!config_.wavCdQuality);
}

void SettingsDialog::createMp3Page() {
    selectFromCode(samplerate, config_.mp3Rate);
    // Must run between selecting the rate and selecting the bitrates. It refills the three bitrate
    // lists and puts each on its first item, so bitrates selected earlier would be lost.
    samplerateChange();
    selectFromCode(mode, config_.mp3Mode);
    selectFromCode(bitrate, config_.mp3Bitrate);
    selectFromCode(maxbitrate, config_.mp3MaxBitrate);
    selectFromCode(avgbitrate, config_.mp3AvgBitrate);
    setPositionFromCode(vbrquality, config_.mp3Quality, nullptr);
    setCheckedFromCode(crc, config_.mp3Crc, nullptr);
    selectFromCode(vbrmode, config_.mp3VbrMode);
    // A stored mode outside the list leaves vbrmode with no selection, but the stack still needs a
    // real page: 7 gives page 2 and -1 gives page 0.
    Notebook3->setCurrentIndex(std::clamp(config_.mp3VbrMode, 0, Notebook3->count() - 1));
    // Repeats what vbrmodeChange does, since selectFromCode runs no handler. Constant bitrate,
    // mode 0, has no maximum to choose.
    maxbitlabel->setVisible(config_.mp3VbrMode != 0);
    maxbitrate->setVisible(config_.mp3VbrMode != 0);
}

void SettingsDialog::codecsChange() {
    const int codec = codecs->currentRow();
    // The row is -1 when nothing is selected; the page and the button then stay as they are.
    if (codec < 0) return;
    // The list must be built before wmaMissing is asked below, as that answers false until then
    // and the button would stay enabled without encoders.
    if (codec == 1) ensureWmaList();
    Notebook2->setCurrentIndex(codec);
    ok->setEnabled(!(codec == 1 && wmaMissing()));
}

// Refills the three bitrate lists for the selected sample rate. The old selections are not carried
// over: each list goes to its first item, as the same position may mean another bitrate at the new
// rate.
void SettingsDialog::samplerateChange() {
    const std::span<const uint32_t> list =
        mp3BitrateList(static_cast<uint32_t>(sampleRateOfItem(samplerate->currentIndex())));
    for (QComboBox* box : {bitrate, maxbitrate, avgbitrate}) {
        const QSignalBlocker quiet(box);
        box->clear();
        for (uint32_t kbps : list) box->addItem(QString::number(kbps));
        // A rate without bitrates leaves the list empty and without a selection.
        box->setCurrentIndex(box->count() > 0 ? 0 : -1);
    }
}

void SettingsDialog::vbrmodeChange() {
    const int chosen = vbrmode->currentIndex();
    if (chosen < 0) return;
    Notebook3->setCurrentIndex(chosen);
    maxbitlabel->setVisible(chosen != 0);
    maxbitrate->setVisible(chosen != 0);
}

// Ticking forces the CD rate and stereo and locks both lists. Unticking only unlocks them: the CD
// values stay selected, and the earlier choice is not brought back.
void SettingsDialog::cdqualityClick() {
    const bool cd = cdquality->isChecked();
    if (cd) {
        selectFromCode(wavrate, kCdQualityRateItem);
        selectFromCode(wavmode, 0);
    }
    wavrate->setEnabled(!cd);
    wavmode->setEnabled(!cd);
}

void SettingsDialog::wmalinkClick() {
    // Without a help opener the click does nothing; calling an empty std::function would throw.
    if (desktop_.openHelp) desktop_.openHelp(QStringLiteral("formats.html"));
}

// False also means "not looked yet". Call ensureWmaList first when the answer has to be definite.
bool SettingsDialog::wmaMissing() const {
    return wmaBuilt_ && wmaTable_.wmaMissing;
}

// Returns a reference to the dialog's own table, so it must not be used after the dialog is gone.
const WmaFormatTable& SettingsDialog::wmaFormatTable() {
    ensureWmaList();
    return wmaTable_;
}

void SettingsDialog::ensureWmaList() {
    if (wmaBuilt_) return;
    // Set before the work starts, so a failed listing is not tried again and its message appears
    // once. A call that arrives here again while change runs returns at once.
    wmaBuilt_ = true;
    try {
        configwma(wmaTable_);
        // Without the encoders a stored choice of WMA records MP3.
        if (wmaTable_.wmaMissing && config_.codecIndex == 1)
            change([&](Config& c) { c.codecIndex = 0; });
    } catch (const std::exception& error) {
        // After a failure the method carries on and shows whatever entries the table holds, so the
        // page still ends in a defined state.
        qCWarning(lcWriters, "Listing the WMA formats: %s", error.what());
        messages_.showMessage("WMA Codecs Enumeration Error", "Error", MessageIcon::Error);
    }
    {
        // Clearing and refilling can move the current row, and the blocker keeps those steps from
        // being reported as choices.
        const QSignalBlocker quiet(wmaconfig);
        wmaconfig->clear();
        for (const std::string& description : wmaTable_.wmaconfig)
            wmaconfig->addItem(QString::fromStdString(description));
    }
    // Selected only now that the items exist. A stored index beyond the list leaves no format
    // selected, and formatChoice then asks the user to choose one.
    selectFromCode(wmaconfig, config_.wmaCodec);
    showWmaState();
}

void SettingsDialog::showWmaState() {
    const bool missing = wmaTable_.wmaMissing;
    wmaconfig->setEnabled(!missing);
    wmawarning->setVisible(missing);
    wmalink->setVisible(missing);
}
