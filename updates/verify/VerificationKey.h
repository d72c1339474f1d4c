// Reading a public verification key from the configuration.
#ifndef QUORVANE_VERIFICATION_KEY_H
#define QUORVANE_VERIFICATION_KEY_H

#include <QString>

#include <optional>

#include "BundleConfig.h"
#include "P256PublicKey.h"

namespace quorvane {

// The P-256 key stored under infoKey ("TorvikEngineKey", "TorvikStrategyKey"):
// a text of exactly 128 characters (UTF-8 bytes), 64 hexadecimal pairs of either
// case, giving the raw key X||Y. Reading stops at the first pair that is not
// hexadecimal; fewer than 64 bytes, or a point off the curve, gives no key, as do
// an absent key and a value that is not a text.
std::optional<P256PublicKey> verificationKey(const BundleConfig& bundle, const QString& infoKey);

}  // namespace quorvane

#endif
