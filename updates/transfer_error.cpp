/*
 * Turns a response into an exception, giving cancellation a type of its own.
 */
#include "transfer_error.h"

#include "cancel_token.h"

void TransferError::raise(const HttpClient::Response& response) {
    if (response.outcome == HttpClient::Outcome::cancelled) throw CancelledError();
    throw TransferError(response.outcome, response.errorText);
}
