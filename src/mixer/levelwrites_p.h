#pragma once
// Source volumes sent to the sound server without waiting for its answer, for
// pulsesourcebackend.cpp only (this header carries libpulse types). Each write ends once: the
// server's answer, or half a second without one (the request is then cancelled); its outcome
// is posted to the receiver's thread, the main thread. A write dropped before it ends (a device
// closed, the back end going) is cancelled and posts nothing.
//
// Threads: send, refuse and dropAll run on the main thread with the mainloop lock held; the
// answers and the deadlines run on the mainloop thread with the lock held. The list of writes
// is only touched under that lock.

#include <pulse/pulseaudio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class PulseMixerServer;
class QObject;

class LevelWrites {
public:
    // Main thread: the server took the volume, or not, with what failed in words.
    using Outcome = std::function<void(bool taken, const std::string& failure)>;

    // receiver lives on the main thread and outlives this.
    explicit LevelWrites(QObject* receiver);
    // dropAll() must have run before (the lock is needed for it).
    ~LevelWrites();

    LevelWrites(const LevelWrites&) = delete;
    LevelWrites& operator=(const LevelWrites&) = delete;

    // Lock held. Sends the volume of source on server's connected context; outcome runs later
    // on the main thread (also when nothing could be sent: no connection).
    void send(PulseMixerServer& server, const std::string& source,
              const std::vector<pa_volume_t>& volume, Outcome outcome);
    // Lock held. A write that could not be made at all, told later like an answer.
    void refuse(const std::string& failure, Outcome outcome);
    // Lock held. Cancels every write on its way: none of them posts an outcome from now on.
    void dropAll();

private:
    struct Write;
    static void answered(pa_context* context, int success, void* userdata) noexcept;
    static void deadlinePassed(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv,
                               void* userdata) noexcept;
    // Mainloop thread, lock held: posts the outcome and forgets the write.
    void finish(Write* write, bool taken, const std::string& why);
    void post(Outcome outcome, bool taken, std::string failure);

    QObject* receiver_;
    std::vector<std::unique_ptr<Write>> writes_;
};
