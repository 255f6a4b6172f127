#pragma once
// The naming-rules dialog `namingrules`: edits the auto-name expression and the NUM start number
// of the settings record, tries an expression out ("Test") and stores it ("&Ok"). Created once,
// hidden, at start-up and only shown and hidden afterwards; never modal. Main thread only.

#include <QDialog>

class Settings;
class Clock;
class MessageBoxes;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class NamingRulesDialog : public QDialog {
    Q_OBJECT
public:
    // settings, messages and clock must outlive the dialog. The dialog centres itself on parent
    // (the main window) whenever it is shown.
    NamingRulesDialog(Settings& settings, MessageBoxes& messages, const Clock& clock,
                      QWidget* parent = nullptr);

    // Loads the expression and start number from the settings record (runs on every show).
    void FormShow();
    // "&Ok": refuses an expression with a character that no file name may hold; otherwise
    // stores expression and start number, resets the NUM counter on a new start number and
    // hides the dialog.
    void Button1Click();
    // "Test": shows the current expression expanded now, with the start number as NUM.
    void Button2Click();

    // The start number as typed; a text that is not a whole number counts as 0.
    int startNumber() const;

    QLineEdit* dexpression = nullptr;
    QSpinBox* dstartnumber = nullptr;
    QLabel* Label4 = nullptr;  // the example line
    QPushButton* okButton = nullptr;
    QPushButton* testButton = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Settings& settings_;
    MessageBoxes& messages_;
    const Clock& clock_;
    bool closingByOk_ = false;
};
