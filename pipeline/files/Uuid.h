// New random (version 4) UUIDs in their 36-character upper-case text form, as used
// in hidden output names and work-folder names.
#ifndef QUORVANE_UUID_H
#define QUORVANE_UUID_H

#include <string>

namespace quorvane {

// e.g. "3F2504E0-4F89-41D3-9A0C-0305E82C3301".
std::string newUUIDString();

}  // namespace quorvane

#endif
