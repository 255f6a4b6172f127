// TMainForm: the mixer page as the settings dialog's creation makes it, the level knob and the
// recording level that the block processing's AGC applies. Main thread only (see mainform.h).

#include <cstdint>

#include "app/mainform.h"
#include "capture/capturesession.h"
#include "core/recordingcontroller.h"
#include "mixer/mixerpagemodel.h"
#include "mixer/pulsemixerbackend.h"
#include "mixer/recordingsource.h"
#include "ui/levelknob.h"

void TMainForm::createMixerPage() {
    auto backend = std::make_unique<PulseMixerBackend>();
    mixerBackend_ = backend.get();
    // Choosing a line moves the running capture stream; asked for on the main thread.
    backend->setCaptureStream([this] {
        return capture_ && capture_->buffer() ? capture_->buffer()->SourceOutputIndex()
                                              : UINT32_MAX;
    });
    mixer_ = std::make_unique<TAudioMixer>(std::move(backend));
    mixerPage_ = std::make_unique<MixerPageModel>();
    mixerPage_->card = config.cardIndex;
    mixerPage_->playbackCard = config.playbackCard;
    recordingSource_ = std::make_unique<RecordingSource>(*mixer_, *mixerPage_, config, *this);
    recordingSource_->setCardSelect([this](int index) {
        capture_->cardselect(index);
        recordingSource_->followCaptureDevice();
    });
    recordingSource_->createPage();
    connect(volumemain, &LevelKnob::changed, this, &TMainForm::volumemainChange,
            Qt::UniqueConnection);
}

void TMainForm::volumemainChange() {
    if (!recordingSource_) return;
    recordingSource_->volumemainChange(volumemain->position(),
                                       controller_->state().transportMode);
}

void TMainForm::setRecordingLevel(int position) {
    if (recordingSource_) recordingSource_->setvolume(position);
}
