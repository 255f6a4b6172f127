#pragma once
// Doubles for the mixer page and the message boxes: they keep what the operations show.

#include <string>
#include <vector>

#include "mixer/mixerpageview.h"
#include "common/messageboxes.h"

class FakePage : public MixerPageView {
public:
    void setLineItems(const std::vector<std::string>& names) override {
        lines = names;
        lineSelected = -1;
    }
    std::vector<std::string> lineItems() const override { return lines; }
    int lineIndex() const override { return lineSelected; }
    void setLineIndex(int index) override {
        lineSelected = index >= 0 && index < static_cast<int>(lines.size()) ? index : -1;
    }
    int cardIndex() const override { return card; }
    int playbackCardIndex() const override { return playbackCard; }
    void setSourceWarningVisible(bool visible) override { warningVisible = visible; }

    std::vector<std::string> lines;
    int lineSelected = -1;
    int card = 0;
    int playbackCard = 0;
    bool warningVisible = false;
};

class RecordingBoxes : public MessageBoxes {
public:
    void showMessage(const std::string& text, const std::string&, MessageIcon) override {
        shown.push_back(text);
    }
    bool askYesNo(const std::string&, const std::string&, MessageIcon) override { return false; }
    std::vector<std::string> shown;
};
