// The sending side: hands InstanceMessages to the instance listening in a
// runtime folder and waits for its answers. Plain POSIX, no event loop: the
// second launch of the program and the file-manager helper use it before (or
// instead of) any application object.
#ifndef QUORVANE_INSTANCE_CLIENT_H
#define QUORVANE_INSTANCE_CLIENT_H

#include <QList>

#include <filesystem>
#include <string>

#include "InstanceMessage.h"

namespace quorvane {

struct InstanceClient {
    // While the instance lock is held but nobody listens yet (an instance is
    // starting), connecting is tried again for this long.
    static constexpr int kStartupWaitMilliseconds = 30000;
    static constexpr int kRetryMilliseconds = 50;
    // The instance answers once its event loop takes the message; it may be busy
    // setting up its engine before that.
    static constexpr int kAnswerTimeoutMilliseconds = 60000;

    enum class Outcome {
        Delivered,   // every message was answered kAccepted
        Refused,     // the instance answered kRefused
        NoInstance,  // nobody holds the lock and nobody listens
        Failed,      // the instance did not answer, or a message could not be sent
    };

    // Sends the messages, in order, each over a connection of its own. The
    // listening process must run as this user. The reason of a failure in *error.
    static Outcome send(const std::filesystem::path& folder, const QList<InstanceMessage>& messages,
                        std::string* error = nullptr);
};

}  // namespace quorvane

#endif
