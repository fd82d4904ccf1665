#pragma once

#include <string>
#include <string_view>

namespace korvalin {

// The policy with `'nonce-<nonce>'` added to the script sources that count
// (the first "script-src" and "script-src-elem", names in any case and
// sources split at any ASCII whitespace), so that exactly the inline scripts
// carrying the nonce run beside what the policy allowed. A policy without
// "script-src" gets one with the sources of its "default-src", or "'self'".
std::string contentSecurityPolicyWithNonce(std::string_view policy, std::string_view nonce);

// Whether an extension page policy lets only the package's own script run:
// the script, object and worker sources (or the "default-src" they fall back
// to) hold nothing but 'self', 'none', 'wasm-unsafe-eval' and hashes; no
// remote source, 'unsafe-eval', 'unsafe-inline' or 'strict-dynamic'.
bool isLocalScriptPolicy(std::string_view policy);

}  // namespace korvalin
