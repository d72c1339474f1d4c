/*
 * Gives the delegate interface's virtual destructor its single out-of-line definition.
 */
#include "UpdateSession.h"

namespace quorvane {

UpdateSession::Delegate::~Delegate() = default;

}  // namespace quorvane
