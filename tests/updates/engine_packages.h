// Engine packages made at test time around the stand-in engine executable
// (TorvikTestEngine): its binary is the payload, signed with a key made by the
// test. Orders for runs whose path is not known in advance (the self-test of an
// installation runs in a staging folder of a random name) are written into the
// copy of the binary itself.
#ifndef QV_ENGINE_PACKAGES_H
#define QV_ENGINE_PACKAGES_H

#include <cstdint>
#include <string>
#include <vector>

#include "signing_tool.h"

namespace qvtest {

// The bytes of the built stand-in engine.
const std::vector<std::uint8_t>& testEngineBinary();

// A copy of the stand-in engine that obeys `orders` ("key value" lines of its
// control file, such as "selftest fail\n"); at most 200 bytes.
std::vector<std::uint8_t> testEngineWithOrders(const std::string& orders);

// A signed package of `revision` carrying the stand-in engine with `orders`.
std::vector<std::uint8_t> testEnginePackage(const SigningKey& key, std::uint32_t revision,
                                            const std::string& orders = "");

}  // namespace qvtest

#endif
