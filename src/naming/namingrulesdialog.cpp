/*
 * Edits the auto-name expression and its start number in a fixed-size window that is hidden and
 * shown again rather than rebuilt. Showing it copies the stored values from the settings record
 * into the fields, and what is typed stays in the widgets until "&Ok" passes it to
 * setNamingRules(). "Test" runs the unsaved text through the same expandAutoName() that names
 * recordings, so the example follows the real rules. Closing is guarded by closingByOk_:
 * closeEvent() refuses unless Button1Click() has raised that flag around its own close().
 */
#include "naming/namingrulesdialog.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <climits>

#include "common/clock.h"
#include "common/messageboxes.h"
#include "naming/autoname.h"
#include "settings/settings.h"

namespace {

// expandAutoName() would turn the two slashes into '_', but it passes the other seven through
// unchanged, so they have to be caught before the expression is stored.
const char kIllegalCharacters[] = "\\/:*?\"<>|";
const char kIllegalMessage[] =
    "File name contain one of illegal symbols: /,\\,:,*,?,\",<,>,|. Please correct your input.";

}  // namespace

// The expression and number set here are placeholders that FormShow() overwrites on show. Widgets
// are held by raw pointer because their Qt parents delete them.
NamingRulesDialog::NamingRulesDialog(Settings& settings, MessageBoxes& messages, const Clock& clock,
                                     QWidget* parent)
    : QDialog(parent), settings_(settings), messages_(messages), clock_(clock) {
    setObjectName(QStringLiteral("namingrules"));
    setWindowTitle(QStringLiteral("Naming Rules"));
    // A fixed frame with a title and no title-bar buttons: "&Ok" is the only way out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(false);

    auto* rules = new QGroupBox(QStringLiteral("  Rules  "), this);
    auto* expressionLabel = new QLabel(QStringLiteral("Expression:"), rules);
    dexpression = new QLineEdit(QStringLiteral("YY-MM-DD-HH-NN-SS"), rules);
    dexpression->setObjectName(QStringLiteral("dexpression"));
    expressionLabel->setBuddy(dexpression);

    auto* variables = new QGroupBox(QStringLiteral("  You may use this variables:  "), rules);
    dstartnumber = new QSpinBox(variables);
    dstartnumber->setObjectName(QStringLiteral("dstartnumber"));
    // Must precede setValue(): the default maximum of 99 would clamp 100. The full int range also
    // lets any stored start number load unaltered.
    dstartnumber->setRange(INT_MIN, INT_MAX);
    dstartnumber->setValue(100);
    dstartnumber->setKeyboardTracking(false);

    auto* grid = new QGridLayout(variables);
    const char* left[] = {"YY - current year", "MM - current month", "DD - current day",
                          "NUM - incremental numbers started from:"};
    const char* right[] = {"DW - current day of week",
                           "MN - current month number",
                           "YS - last two digits of current year",
                           "HH - current hour",
                           "NN - current minutes",
                           "SS - current seconds"};
    for (int row = 0; row < 4; ++row) {
        auto* label = new QLabel(QString::fromLatin1(left[row]), variables);
        grid->addWidget(label, row, 0);
        // The last one names the start number beneath it for a screen reader.
        if (row == 3) label->setBuddy(dstartnumber);
    }
    // The left column holds four labels plus this box in row 4, beside "NN"; the right column runs
    // to row 5.
    grid->addWidget(dstartnumber, 4, 0);
    for (int row = 0; row < 6; ++row)
        grid->addWidget(new QLabel(QString::fromLatin1(right[row]), variables), row, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setVerticalSpacing(2);

    Label4 = new QLabel(QStringLiteral("For example: track-08-aug-2006_22-15.mp3"), rules);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setStyleSheet(QStringLiteral("color: #008000; font-weight: bold;"));
    Label4->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // Has no parent yet; addLayout() below hands it to rulesLayout.
    auto* expressionRow = new QHBoxLayout;
    expressionRow->addWidget(expressionLabel);
    expressionRow->addWidget(dexpression, 1);
    auto* rulesLayout = new QVBoxLayout(rules);
    rulesLayout->addLayout(expressionRow);
    rulesLayout->addWidget(variables);
    rulesLayout->addWidget(Label4);

    testButton = new QPushButton(QStringLiteral("Test"), this);
    okButton = new QPushButton(QStringLiteral("&Ok"), this);
    okButton->setDefault(true);
    connect(testButton, &QPushButton::clicked, this, &NamingRulesDialog::Button2Click);
    connect(okButton, &QPushButton::clicked, this, &NamingRulesDialog::Button1Click);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(testButton);
    buttons->addWidget(okButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rules, 1);
    layout->addLayout(buttons);
    // The design's size, or more where the font needs it: no description is cut off.
    setFixedSize(sizeHint().expandedTo(QSize(449, 314)));
}

// Parses the visible text instead of calling value(), which with keyboard tracking off lags behind
// until the edit is committed. An empty box or a lone "-" fails to parse and gives 0.
int NamingRulesDialog::startNumber() const {
    bool ok = false;
    const int value = dstartnumber->cleanText().trimmed().toInt(&ok);
    return ok ? value : 0;
}

// Discards edits left from an earlier showing. Label4 is not touched, so it keeps the last tested
// example.
void NamingRulesDialog::FormShow() {
    dexpression->setText(QString::fromStdString(settings_.record().autoNameExpression));
    dstartnumber->setValue(settings_.record().autoNameNumber);
}

// Stores nothing and leaves the counter alone, since it bypasses getautoname(). The counter is not
// added either: "trackNUM" with start number 7 shows track007.mp3.
void NamingRulesDialog::Button2Click() {
    const std::string name =
        expandAutoName(dexpression->text().toStdString(), clock_.localNow(), startNumber());
    Label4->setText(QStringLiteral("For example: ") + QString::fromStdString(name) +
                    QStringLiteral(".mp3"));
}

void NamingRulesDialog::Button1Click() {
    const std::string expression = dexpression->text().toStdString();
    // Checks the raw expression, before tokens are expanded. On refusal the dialog stays open with
    // the typed text intact and the settings unchanged.
    if (expression.find_first_of(kIllegalCharacters) != std::string::npos) {
        messages_.showMessage(kIllegalMessage, "Kestrova", MessageIcon::Information);
        return;
    }
    const int number = startNumber();
    settings_.setNamingRules(expression, number);
    // close() delivers closeEvent() before it returns, so the flag is needed just for this call.
    // Left raised, it would let other close requests through at the next showing.
    closingByOk_ = true;
    close();
    closingByOk_ = false;
}

void NamingRulesDialog::showEvent(QShowEvent* event) {
    if (QWidget* owner = parentWidget()) {
        const QRect area = owner->frameGeometry();
        // An 800x600 owner at (100,100) has its centre at (499,399); a 449x314 dialog then moves
        // to (275,242).
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    FormShow();
    // Comes after move(), because QDialog applies its own placement to a dialog that has not been
    // positioned explicitly.
    QDialog::showEvent(event);
}

void NamingRulesDialog::closeEvent(QCloseEvent* event) {
    if (closingByOk_) {
        QDialog::closeEvent(event);
    } else {
        event->ignore();
    }
}

void NamingRulesDialog::keyPressEvent(QKeyEvent* event) {
    // Escape would reject the dialog; only "&Ok" closes it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    // Enter has to reach QDialog, which clicks the default button.
    QDialog::keyPressEvent(event);
}
