#pragma once
// The mixer page (its widget-free model) and a message-box double that keeps what is shown.

#include <string>
#include <vector>

#include "mixer/mixerpagemodel.h"
#include "common/messageboxes.h"

using FakePage = MixerPageModel;

class RecordingBoxes : public MessageBoxes {
public:
    void showMessage(const std::string& text, const std::string&, MessageIcon) override {
        shown.push_back(text);
    }
    bool askYesNo(const std::string&, const std::string&, MessageIcon) override { return false; }
    std::vector<std::string> shown;
};
