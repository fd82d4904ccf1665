#pragma once

#include <string>
#include <string_view>

namespace korvalin {

// The policy with `'nonce-<nonce>'` added to its script sources (a
// "script-src 'self'" directive is added when it has none), so that exactly
// the inline scripts carrying the nonce run beside the package's own files.
std::string contentSecurityPolicyWithNonce(std::string_view policy, std::string_view nonce);

}  // namespace korvalin
