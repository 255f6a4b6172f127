#pragma once
// A playback back end whose buffers play nothing: the test moves the play position, and reads back
// what the channel wrote. Lets the channel's refill, position and end rules be driven one tick
// at a time.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "soundserver/soundservererror.h"
#include "playback/soundbuffer.h"

namespace playbacktest {

struct FakeBufferState {
    std::string device;
    WaveFormat format;
    std::vector<uint8_t> ring;
    uint32_t cursor = 0;
    bool playing = false;
    bool alive = true;
    int32_t volume = 0;
    int32_t pan = 0;
    int writes = 0;
    SoundError failWith = SoundError::None;  // returned by every call once set
    std::function<void()> onPlayPosition;    // runs inside playPosition
};

class FakeBuffer : public SoundBuffer {
public:
    explicit FakeBuffer(std::shared_ptr<FakeBufferState> state) : s_(std::move(state)) {}
    ~FakeBuffer() override { s_->alive = false; }
    SoundError Write(uint32_t offset, const uint8_t* data, uint32_t count) override {
        if (s_->failWith != SoundError::None) return s_->failWith;
        if (offset + count > s_->ring.size()) return SoundError::InvalidArgument;
        std::copy(data, data + count, s_->ring.begin() + offset);
        ++s_->writes;
        return SoundError::None;
    }
    SoundError Play() override {
        return s_->failWith != SoundError::None ? s_->failWith
                                                : (s_->playing = true, SoundError::None);
    }
    SoundError Stop() override {
        if (s_->failWith != SoundError::None) return s_->failWith;
        s_->playing = false;
        return SoundError::None;
    }
    SoundError Rewind() override {
        return s_->failWith != SoundError::None ? s_->failWith : (s_->cursor = 0, SoundError::None);
    }
    SoundError playPosition(uint32_t* cursor) override {
        if (s_->onPlayPosition) s_->onPlayPosition();
        if (s_->failWith != SoundError::None) return s_->failWith;
        *cursor = s_->cursor;
        return SoundError::None;
    }
    SoundError setVolume(int32_t volume) override { return s_->volume = volume, SoundError::None; }
    SoundError setPan(int32_t pan) override { return s_->pan = pan, SoundError::None; }

private:
    std::shared_ptr<FakeBufferState> s_;
};

class FakeBackend : public PlaybackBackend {
public:
    // Every buffer made, newest last.
    std::vector<std::shared_ptr<FakeBufferState>> buffers;
    int opens = 0;
    // What Enumerate lists; a test changes it to plug devices in and out.
    std::vector<PlaybackDevice> devices{{"Default output", ""}, {"Speakers", "speakers"}};

    std::vector<PlaybackDevice> Enumerate() override { return devices; }
    void OpenDevice(const std::string&) override { ++opens; }
    std::unique_ptr<SoundBuffer> CreateBuffer(const std::string& identifier,
                                              const WaveFormat& format, uint32_t bytes,
                                              int32_t volume, int32_t pan) override {
        auto state = std::make_shared<FakeBufferState>();
        state->device = identifier;
        state->format = format;
        state->ring.assign(bytes, 0xEE);
        state->volume = volume;
        state->pan = pan;
        buffers.push_back(state);
        return std::make_unique<FakeBuffer>(state);
    }
};

}  // namespace playbacktest
