// SettingsDialog: the About page: the product name, the version of this build and the maker's links.
// Main thread only.

#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include "settingsdialog/settingsdialog.h"

namespace {

// Builds a link label whose href is a fixed placeholder: it only makes Qt emit linkActivated, and
// the click handlers then open the stored address. The text is escaped, so a name such as A&B
// shows as typed instead of being read as markup.
QLabel* makeLink(QWidget* parent, const char* name, const QString& text) {
    auto* label =
        new QLabel(QStringLiteral("<a href=\"link\">%1</a>").arg(text.toHtmlEscaped()), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setCursor(Qt::PointingHandCursor);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    return label;
}

}  // namespace

QWidget* SettingsDialog::buildAboutPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("about"));
    auto* product = new QLabel(QStringLiteral("Kestrova"), page);
    QFont font = product->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.6);
    product->setFont(font);
    QPalette blue = product->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    product->setPalette(blue);
    versionlabel = new QLabel(QStringLiteral("Version: ") + QStringLiteral(KESTROVA_VERSION), page);
    versionlabel->setObjectName(QStringLiteral("versionlabel"));
    // Both links start with empty text, because setAboutLinks at the end of this method writes the
    // real one.
    website = makeLink(page, "website", QString());
    Label13 = makeLink(page, "Label13", QString());
    websiteCaption_ = new QLabel(QStringLiteral("Web-site:"), page);
    mailCaption_ = new QLabel(QStringLiteral("E-mail:"), page);

    auto* column = new QVBoxLayout(page);
    column->addWidget(product);
    column->addWidget(versionlabel);
    // The gap is one line of the enlarged product font, so it grows with the user's font size.
    column->addSpacing(product->fontMetrics().height());
    column->addWidget(websiteCaption_);
    column->addWidget(website);
    column->addWidget(mailCaption_);
    column->addWidget(Label13);
    column->addStretch(1);

    connect(website, &QLabel::linkActivated, this, [this] { websiteClick(); });
    connect(Label13, &QLabel::linkActivated, this, [this] { Label13Click(); });
    // Has to come after the captions and link labels exist, since setAboutLinks writes to all four
    // through their pointers.
    setAboutLinks(QStringLiteral(KESTROVA_WEBSITE), QStringLiteral(KESTROVA_SUPPORT_MAIL));
    return page;
}

// Keeps the trimmed addresses for the click handlers and shows them. An address that is empty or
// only blanks hides its caption together with its link, so no caption is left standing alone.
void SettingsDialog::setAboutLinks(const QString& site, const QString& mail) {
    websiteUrl_ = site.trimmed();
    supportMail_ = mail.trimmed();
    const auto fill = [](QLabel* caption, QLabel* link, const QString& text) {
        link->setText(QStringLiteral("<a href=\"link\">%1</a>").arg(text.toHtmlEscaped()));
        caption->setVisible(!text.isEmpty());
        link->setVisible(!text.isEmpty());
    };
    fill(websiteCaption_, website, websiteUrl_);
    fill(mailCaption_, Label13, supportMail_);
}

void SettingsDialog::websiteClick() {
    if (!websiteUrl_.isEmpty()) openLink(QUrl(websiteUrl_));
}

void SettingsDialog::Label13Click() {
    if (!supportMail_.isEmpty()) openLink(QUrl(QStringLiteral("mailto:") + supportMail_));
}
