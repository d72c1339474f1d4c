/*
 * Sorts a failed response into one of two exceptions, so callers can catch cancellation
 * separately.
 */
#include "TransferError.h"

#include "CancelToken.h"

namespace quorvane {

void TransferError::raise(const HttpClient::Response& response) {
    if (response.outcome == HttpClient::Outcome::cancelled) throw CancelledError();
    throw TransferError(response.outcome, response.errorText);
}

}  // namespace quorvane
