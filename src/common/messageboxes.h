#pragma once
// The window's modal message boxes, as the logic sees them. The Qt main window implements this;
// tests record the calls. Main thread only; each call returns when the user has answered, and
// capture notifications keep being served while the box is open.

#include <string>

enum class MessageIcon { Information, Warning, Error, Question };

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // A box with a single OK button.
    virtual void showMessage(const std::string& text, const std::string& title,
                             MessageIcon icon) = 0;
    // A box with Yes and No buttons; true for Yes.
    virtual bool askYesNo(const std::string& text, const std::string& title, MessageIcon icon) = 0;
};
