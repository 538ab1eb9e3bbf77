/*
 * Runs the show on a named thread and keeps its outcome.
 */
#include "host/run/show_thread.h"

#include <pthread.h>

namespace osb {

ShowThread::ShowThread(Machine& machine, ShowProgress* progress, std::function<void()> on_end)
    : thread_([this, &machine, on_end = std::move(on_end), progress] {
        pthread_setname_np(pthread_self(), "osb-show");
        outcome_ = progress ? RunShowFlow(machine, *progress) : RunShowFlow(machine);
        // Set after outcome_ and before on_end, so a host it wakes sees ended() true.
        ended_.store(true);
        if (on_end) on_end();
      }) {}

}  // namespace osb
