// A failure of the transfer itself (no connection, a time-out, TLS), passed on by
// the release readers as it came from the HTTP client. Cancellation is thrown as
// CancelledError instead.
#ifndef QUORVANE_TRANSFER_ERROR_H
#define QUORVANE_TRANSFER_ERROR_H

#include <stdexcept>
#include <string>

#include "HttpClient.h"

namespace quorvane {

class TransferError : public std::runtime_error {
  public:
    TransferError(HttpClient::Outcome outcome, const std::string& text)
        : std::runtime_error(text.empty() ? "transfer failed" : text), outcome_(outcome) {}
    HttpClient::Outcome outcome() const { return outcome_; }

    // Throws CancelledError for a cancelled response, else a TransferError.
    [[noreturn]] static void raise(const HttpClient::Response& response);

  private:
    HttpClient::Outcome outcome_;
};

}  // namespace quorvane

#endif
